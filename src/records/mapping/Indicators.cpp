/*
 * Works out a field's two indicators once the whole record is known. chooseArticleLists runs first
 * for each record: it fills scratch.articleLists with pointers into the profile, which
 * setIndicators then reads for non-filing counts, so the profile must outlive that use.
 */
#include "records/mapping/Indicators.h"

#include <algorithm>
#include <cctype>

namespace {

int articleNonFiling(const std::string &title, const std::vector<std::string> &articles)
{
    for (const std::string &article : articles) {
        // The title must be longer than the article, which keeps the look at the character after
        // it within the text.
        if (title.size() <= article.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < article.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(title[k]))
                == std::tolower(static_cast<unsigned char>(article[k]));
        if (!same)
            continue;
        // An article with an apostrophe has no blank after it: "L'" counts 2, "The" and its blank
        // 4.
        if (article.back() == '\'')
            return int(article.size());
        if (title[article.size()] == ' ')
            return int(article.size()) + 1;
    }
    return 0;
}

} // namespace

void chooseArticleLists(const Profile &p, std::string_view languageCode, MadeFields &made,
                        MappingScratch &scratch)
{
    std::vector<const std::vector<std::string> *> &lists = scratch.articleLists;
    lists.clear();
    if (!p.articles.empty())
        lists.push_back(&p.articles);
    if (p.languageArticles.empty())
        return;
    // Addresses are compared, so a language named in both 008 and 041 gives its list once.
    const auto addLanguage = [&](std::string_view code) {
        const auto list = p.languageArticles.find(code);
        if (list != p.languageArticles.end()
            && std::find(lists.begin(), lists.end(), &list->second) == lists.end())
            lists.push_back(&list->second);
    };
    addLanguage(languageCode);
    for (std::size_t i = 0; i < made.size(); ++i)
        if (made[i].tag == "041")
            for (const MarcSubfield &s : made[i].subfields)
                addLanguage(s.value);
}

void setIndicators(MarcField &f, const PendingField &done, bool hasMainEntry,
                   const MappingScratch &scratch)
{
    const auto indicator = [&](const IndicatorRule &r, char own) {
        switch (r.kind) {
        case IndicatorRule::MainEntry:
            return hasMainEntry ? '1' : '0';
        case IndicatorRule::NonFiling: {
            int n = done.nonFiling;
            // A count from markup, even 0, skips the search; otherwise the first list with a
            // nonzero count decides.
            for (std::size_t k = 0; n < 0 && k < scratch.articleLists.size(); ++k)
                if (const int count =
                        articleNonFiling(f.subfields[0].value, *scratch.articleLists[k]))
                    n = count;
            n = std::max(n, 0);
            // An indicator is one character, so a count of 12 becomes 9.
            return char('0' + std::min(n, 9));
        }
        case IndicatorRule::PersonalName:
            return f.subfields[0].value.find(',') != std::string::npos ? '1' : '0';
        case IndicatorRule::Fixed:
            break;
        }
        return done.rule->firstTag[0] == '=' ? own : r.value;
    };
    f.indicator1 =
        indicator(done.rest ? done.rule->restIndicator1 : done.rule->indicator1, f.indicator1);
    f.indicator2 =
        indicator(done.rest ? done.rule->restIndicator2 : done.rule->indicator2, f.indicator2);
}
