#include "records/mapping/Keywords.h"

#include "records/mapping/MappingText.h"

#include <string_view>

namespace {

// Where a keyword list's mark of its secondary terms stands outside the brackets
// ("<deltas><soils> - <hydrology>"); npos when there is no mark or the list does not hold it.
std::size_t secondaryTermsAt(const std::string &list, const std::string &mark)
{
    if (mark.empty())
        return std::string::npos;
    int depth = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '<')
            ++depth;
        else if (list[i] == '>' && depth > 0)
            --depth;
        else if (depth == 0 && list.compare(i, mark.size(), mark) == 0)
            return i;
    }
    return std::string::npos;
}

} // namespace

void addKeywordFields(MadeFields &made, const std::string &tag, const FieldRule &rule,
                      const std::string &text, char code)
{
    std::size_t i = 0;
    bool any = false;
    // Where the secondary terms begin, when the list marks them.
    const std::size_t secondary = secondaryTermsAt(text, rule.secondaryMark);
    const auto addTerm = [&](std::string_view term, std::size_t at) {
        term = trimmed(term);
        if (term.empty())
            return;
        MarcField &one = made.add(tag);
        one.indicator1 = secondary == std::string::npos ? rule.indicator1.value
            : at < secondary                            ? '1'
                                                        : '2';
        one.indicator2 = rule.indicator2.value;
        std::size_t n = 0;
        addSubfield(one, n, code, term);
        one.subfields.resize(n);
        any = true;
    };
    while ((i = text.find('<', i)) != std::string::npos) {
        const std::size_t close = text.find('>', i);
        if (close == std::string::npos)
            break;
        addTerm(std::string_view(text).substr(i + 1, close - i - 1), i);
        i = close + 1;
    }
    if (!any)
        addTerm(text, 0);
}
