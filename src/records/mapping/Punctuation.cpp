#include "records/mapping/Punctuation.h"

#include "records/mapping/MappingText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The last character of s that is not a closing quotation mark (", ', ” U+201D, ’ U+2019,
// » U+00BB): the mark that ends `It is "over."` is its period.
char lastBeforeQuotes(std::string_view s)
{
    for (;;) {
        if (!s.empty() && (s.back() == '"' || s.back() == '\''))
            s.remove_suffix(1);
        else if (s.size() >= 3
                 && (s.substr(s.size() - 3) == "\xE2\x80\x9D"
                     || s.substr(s.size() - 3) == "\xE2\x80\x99"))
            s.remove_suffix(3);
        else if (s.size() >= 2 && s.substr(s.size() - 2) == "\xC2\xBB")
            s.remove_suffix(2);
        else
            return s.empty() ? '\0' : s.back();
    }
}

// MARC 21 ends these fields with a mark of punctuation or a closing parenthesis.
void endWithPeriod(std::string &s)
{
    trim(s);
    if (!s.empty() && !endsWithAny(s, ".?!-)]"))
        s += '.';
}

// Ends s with a mark such as " :" once, whatever the text had of it already.
void precedeWith(std::string &s, const std::string &mark)
{
    trim(s);
    const char sign = mark.back();
    if (!s.empty() && s.back() == sign)
        s.pop_back();
    trim(s);
    s += mark;
}

// A meeting's number, date and place follow its name in parentheses, in that order, apart
// by colons: "$a Conference $n (3rd : $d 1970 : $c Paris)".
void encloseMeetingQualifiers(std::vector<MarcSubfield> &sf)
{
    const auto rank = [](const MarcSubfield &s) {
        return s.code == 'n' ? 0 : s.code == 'd' ? 1 : s.code == 'c' ? 2 : -1;
    };
    std::size_t from = 0;
    while (from < sf.size() && rank(sf[from]) < 0)
        ++from;
    std::size_t to = from;
    while (to < sf.size() && rank(sf[to]) >= 0)
        ++to;
    if (from == 0 || from == to)
        return;
    std::stable_sort(
        sf.begin() + std::ptrdiff_t(from), sf.begin() + std::ptrdiff_t(to),
        [&](const MarcSubfield &x, const MarcSubfield &y) { return rank(x) < rank(y); });
    for (std::size_t k = from; k + 1 < to; ++k)
        precedeWith(sf[k].value, " :");
    if (sf[from].value.empty() || sf[from].value[0] != '(')
        sf[from].value.insert(sf[from].value.begin(), '(');
    std::string &last = sf[to - 1].value;
    trim(last);
    if (!last.empty() && last.back() == '.')
        last.pop_back();
    if (last.empty() || last.back() != ')')
        last += ')';
}

} // namespace

bool endsWithAny(const std::string &s, const char *marks)
{
    const char last = lastBeforeQuotes(s);
    return last != '\0' && std::strchr(marks, last) != nullptr;
}

// MARC 21 punctuation: the mark each subfield is preceded by, and whether the field ends
// with a period. series: the record has a series statement (4XX), after which 300 ends with
// a period.
void punctuate(MarcField &field, bool series)
{
    std::vector<MarcSubfield> &sf = field.subfields;
    if (sf.empty())
        return;
    const int tag = tagNumber(field.tag);
    const bool title = tag == 245 || tag == 242;
    const bool name = (tag >= 100 && tag < 200) || tag == 700 || tag == 710 || tag == 711;
    const bool marked = title || name || tag == 246 || tag == 250 || tag == 260 || tag == 300
        || tag == 490 || tag == 740 || (tag >= 500 && tag < 700 && tag != 653);
    if (!marked)
        return;
    if (tag % 100 == 11)
        encloseMeetingQualifiers(sf);
    const auto markBefore = [&](char code) -> const char * {
        if (title)
            return code == 'b' ? " :" : code == 'c' ? " /" : nullptr;
        if (tag == 246)
            return code == 'b' ? " :" : nullptr;
        if (tag == 490)
            return code == 'v' ? " ;" : nullptr;
        if (tag == 260)
            return code == 'a' ? " ;" : code == 'b' ? " :" : code == 'c' ? "," : nullptr;
        if (tag == 300)
            return code == 'b' ? " :" : code == 'c' ? " ;" : nullptr;
        if (name)
            return code == 'e' ? "," : nullptr;
        return nullptr;
    };
    for (std::size_t k = 1; k < sf.size(); ++k)
        if (const char *mark = markBefore(sf[k].code))
            precedeWith(sf[k - 1].value, mark);
    // The period goes after the last text, not after a code such as 242 $y.
    std::size_t last = sf.size() - 1;
    while (
        last > 0
        && ((sf[last].code >= '0' && sf[last].code <= '9') || (tag == 242 && sf[last].code == 'y')))
        --last;
    if (tag == 245) {
        // The title statement ends with a period whatever else ends its text, a question or
        // exclamation mark too ("exist?."): the Library of Congress's practice, which
        // MARC::Lint checks. A period there already, inside closing quotes too, is kept.
        trim(sf[last].value);
        if (!endsWithAny(sf[last].value, "."))
            sf[last].value += '.';
        return;
    }
    if (tag == 300 && series) {
        // A series statement follows the physical description: ". -- " in ISBD.
        trim(sf[last].value);
        if (!endsWithAny(sf[last].value, "."))
            sf[last].value += '.';
        return;
    }
    const bool endsWithPeriod = title || tag == 250 || tag == 260 || name || tag == 740
        || (tag >= 600 && tag < 700 && tag != 653)
        || (tag >= 500 && tag < 600 && sf.back().code == 'a');
    if (endsWithPeriod)
        endWithPeriod(sf[last].value);
}
