/*
 * Chooses the MARC tag a field goes to and turns its subfields into what a profile's rule asks
 * for. Selection and rewriting are separate passes: the first renames, drops and merges subfields
 * in place, the second changes the texts of those that remain and may split or add some. The
 * second reads the first and last subfield unasked, so a field left with none must not reach it.
 * The count of non-filing characters is read from the angle-bracket markup, so it has to be taken
 * while that markup is still in the title. Nothing is kept between calls; what was left out as
 * empty is added to the caller's counters.
 */
#include "records/mapping/FieldRules.h"

#include "records/MarcCodes.h"
#include "records/TextEncoding.h"
#include "records/mapping/MappingText.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "&#NNN;" / "&#xHH;" as characters.
void decodeEntities(std::string &s)
{
    if (s.find('&') == std::string::npos)
        return;
    static const std::pair<const char *, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t semi = s[i] == '&' ? s.find(';', i) : std::string::npos;
        // Nine is the distance from "&" to ";" in "&#x10FFFF;", the longest reference needed for
        // the last code point. A farther ";" belongs to ordinary text, and the "&" is copied as it
        // is.
        if (semi != std::string::npos && semi - i <= 9) {
            const std::string name = s.substr(i + 1, semi - i - 1);
            bool done = false;
            for (const auto &[entity, c] : kNamed)
                if (name == entity) {
                    out += c;
                    done = true;
                }
            if (!done && name.size() >= 2 && name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string digits = name.substr(hex ? 2 : 1);
                char *end = nullptr;
                const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                // Digits must be used up to the end, and zero, surrogates and numbers above
                // Unicode's last code point are refused; a refused reference stays in the text as
                // written.
                if (!digits.empty() && *end == 0 && code > 0 && code <= 0x10FFFF
                    && !(code >= 0xD800 && code <= 0xDFFF)) {
                    appendUtf8(out, char32_t(code));
                    done = true;
                }
            }
            if (done) {
                // Goes on after the ";", so a decoded character is not read again: "&amp;lt;"
                // becomes "&lt;", not "<".
                i = semi + 1;
                continue;
            }
        }
        out += s[i++];
    }
    s = out;
}

void toLanguageCodes(std::vector<MarcSubfield> &sf, const Profile &p)
{
    for (MarcSubfield &s : sf) {
        const auto own = p.languageCodes.find(s.value);
        // The profile's own codes win over the MARC lookup; a text neither knows becomes "und", so
        // the original wording is lost.
        const std::string code =
            own != p.languageCodes.end() ? own->second : marcLanguageCode(s.value);
        s.value = code.empty() ? "und" : code;
    }
}

// Subfield a split at ": " into a and b, when the field has no b.
void splitSubtitle(std::vector<MarcSubfield> &sf)
{
    if (sf[0].code != 'a'
        || std::any_of(sf.begin(), sf.end(), [](const MarcSubfield &s) { return s.code == 'b'; }))
        return;
    // Only the first ": " splits: "A: B: C" gives a "A" and b "B: C". A text that begins with it
    // is left whole, as a would be empty.
    const std::size_t colon = sf[0].value.find(": ");
    if (colon == std::string::npos || colon == 0)
        return;
    MarcSubfield rest {'b', sf[0].value.substr(colon + 2)};
    trim(rest.value);
    sf[0].value.erase(colon);
    trim(sf[0].value);
    if (!rest.value.empty())
        sf.insert(sf.begin() + 1, std::move(rest));
}

// The subfield of the rule's split code cut at the first match of its pattern, the rest in a
// subfield of its own right after it.
void splitAtPattern(std::vector<MarcSubfield> &sf, const FieldRule &rule)
{
    for (std::size_t k = 0; k < sf.size(); ++k) {
        if (sf[k].code != rule.splitFrom)
            continue;
        std::smatch match;
        const std::string &text = sf[k].value;
        // Only the first subfield with the code is tried, even when it does not match. An empty
        // match is refused, since it marks no separator to cut at.
        if (!std::regex_search(text, match, *rule.splitAt) || match.length(0) == 0)
            return;
        // The rest is copied before the erase because the match points into the text being cut.
        // The matched text itself goes into neither part.
        MarcSubfield rest {rule.splitTo, match.suffix().str()};
        sf[k].value.erase(std::size_t(match.position(0)));
        trim(sf[k].value);
        trim(rest.value);
        if (!rest.value.empty())
            sf.insert(sf.begin() + std::ptrdiff_t(k) + 1, std::move(rest));
        return;
    }
}

void rewriteThroughTable(std::vector<MarcSubfield> &sf, const FieldRule &rule, const Profile &p)
{
    const auto table = p.tables.find(rule.table);
    if (table == p.tables.end())
        return;
    for (MarcSubfield &s : sf) {
        // The whole text must equal a key; one without an entry stays as it is.
        const auto found = table->second.find(s.value);
        if (found != table->second.end())
            s.value = found->second;
    }
}

} // namespace

FieldTarget targetOf(const FieldRule &rule, const std::string &isisTag, int occurrence,
                     const FieldRule *mainEntry)
{
    FieldTarget target;
    target.sameTag = rule.firstTag[0] == '=';
    target.tag = target.sameTag ? &isisTag : occurrence == 0 ? &rule.firstTag : &rule.restTag;
    // The main entry's rule is known by its address, so mainEntry must point to the same object,
    // not a copy. Any other rule aiming at a 1XX tag falls back to its rest tag, or gives a null
    // tag if that is 1XX too.
    if (!target.sameTag && (*target.tag)[0] == '1' && &rule != mainEntry) {
        if (rule.restTag[0] == '1')
            return {};
        target.tag = &rule.restTag;
    }
    // True only when the tag differs from the first one: with 100 and 700, a field sent to 700 is
    // a rest even as occurrence 0; with 650 for both, none is.
    target.rest = !target.sameTag && target.tag != &rule.firstTag && *target.tag != rule.firstTag;
    return target;
}

std::size_t takeSubfields(std::vector<MarcSubfield> &taken, const FieldRule &rule, bool trimTexts,
                          DecodeCounts &changed)
{
    const std::uint64_t emptyBefore = changed.emptySubfieldsLeftOut;
    std::size_t count = 0;
    for (std::size_t k = 0; k < taken.size(); ++k) {
        char code = lowerCode(taken[k].code);
        // The first rename that fits wins, and a target code of 0 leaves the subfield out.
        for (const SubfieldRename &r : rule.renames)
            if (lowerCode(r.from) == code) {
                code = r.to;
                break;
            }
        if (code == 0)
            continue;
        std::string &value = taken[k].value;
        if (trimTexts)
            trim(value);
        if (value.empty()) {
            ++changed.emptySubfieldsLeftOut;
            continue;
        }
        if (rule.merge == code) {
            // Looks only among the subfields already kept, whose codes are the renamed ones, so
            // two source codes renamed alike merge too. With "; " between, "x" and "y" become "x;
            // y" in the place of the first.
            const auto first = std::find_if(taken.begin(), taken.begin() + std::ptrdiff_t(count),
                                            [&](const MarcSubfield &r) { return r.code == code; });
            if (first != taken.begin() + std::ptrdiff_t(count)) {
                first->value += rule.mergeSeparator;
                first->value += value;
                continue;
            }
        }
        taken[k].code = code;
        // Kept subfields close up at the front in their order; count never passes k, so the swap
        // touches nothing still to be read, and the resize drops what is left behind.
        if (count != k)
            std::swap(taken[count], taken[k]);
        ++count;
    }
    taken.resize(count);
    // Subfields left out by the profile leave no field on purpose; empty ones count.
    if (count == 0 && changed.emptySubfieldsLeftOut > emptyBefore)
        ++changed.emptyFieldsLeftOut;
    return count;
}

// "<Mc=mac>Quail" says how a word files, and marks nothing to leave out.
int markedNonFiling(const std::string &title)
{
    if (title.empty() || title[0] != '<')
        return -1;
    const std::size_t close = title.find('>');
    if (close == std::string::npos || title.find('=') < close)
        return -1;
    // In "<The> Title" the ">" stands at 4, which gives 3, and the space after it makes 4.
    int count = int(close - 1);
    if (close + 1 < title.size() && title[close + 1] == ' ')
        ++count;
    return count;
}

// "<Mc=mac>Quail": the form shown, then the form filed.
void takeOutMarkup(std::string &s)
{
    if (s.find('<') == std::string::npos)
        return;
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t close = s[i] == '<' ? s.find('>', i) : std::string::npos;
        if (close != std::string::npos) {
            const std::size_t equals = s.find('=', i);
            // Copies up to "=" or ">", whichever comes first; a missing "=" is npos, so ">" wins.
            // "<Mc=mac>Quail" has them at 3 and 7: "Mc" is copied and reading goes on at "Quail".
            out.append(s, i + 1, std::min(equals, close) - i - 1);
            i = close + 1;
        } else {
            out += s[i++];
        }
    }
    s = out;
}

void rewriteTexts(std::vector<MarcSubfield> &sf, const FieldRule &rule, const Profile &p)
{
    // Markup goes before entities are decoded; otherwise the "<" made from "&lt;" would be taken
    // for markup.
    if (p.markup)
        for (MarcSubfield &s : sf)
            takeOutMarkup(s.value);
    if (rule.entities)
        for (MarcSubfield &s : sf)
            decodeEntities(s.value);
    if (rule.languageCodes)
        toLanguageCodes(sf, p);
    // Runs after the language codes, so on such a field the table's keys meet the codes, not the
    // original words.
    if (!rule.table.empty())
        rewriteThroughTable(sf, rule, p);
    if (rule.subtitle)
        splitSubtitle(sf);
    if (rule.splitFrom != 0)
        splitAtPattern(sf, rule);
    if (!rule.prefix.empty())
        sf[0].value.insert(0, rule.prefix);
    // Comes after the splits, so a new last subfield takes it: "Title: Sub" with the suffix "."
    // ends as b "Sub.", and a stays "Title".
    if (!rule.suffix.empty())
        sf.back().value += rule.suffix;
    if (!p.relatorCodes.empty())
        for (MarcSubfield &s : sf)
            if (s.code == '4' || s.code == 'e') {
                const auto relator = p.relatorCodes.find(s.value);
                if (relator != p.relatorCodes.end())
                    s.value = relator->second;
            }
    // Added last, so these texts stay exactly as the rule gives them and neither take the suffix
    // nor go through a table.
    for (const MarcSubfield &s : rule.added)
        sf.push_back(s);
}
