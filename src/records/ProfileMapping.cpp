#include "records/ProfileMapping.h"

#include "records/ComponentParts.h"
#include "records/FixedFields.h"
#include "records/MarcCodes.h"
#include "records/TextEncoding.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int tagNumber(const std::string &tag)
{
    if (tag.size() != 3)
        return -1;
    int n = 0;
    for (char c : tag) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string threeDigits(int tag)
{
    char text[8]; // room for a sign too, which GCC's check counts
    std::snprintf(text, sizeof text, "%03d", tag % 1000);
    return text;
}

char lowerCode(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

void trim(std::string &s)
{
    if (s.empty() || (!isBlank(s.front()) && !isBlank(s.back())))
        return;
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    std::size_t begin = 0;
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t'))
        ++begin;
    s.erase(end);
    s.erase(0, begin);
}

std::string_view trimmed(std::string_view s)
{
    std::size_t begin = 0, end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t'))
        ++begin;
    return s.substr(begin, end - begin);
}

// A field's subfields; an ISIS control field's text is cut at its delimiters (into
// scratch), and text before the first delimiter is subfield a.
std::vector<MarcSubfield> &subfieldsOf(MarcField &field, char delimiter,
                                       std::vector<MarcSubfield> &scratch)
{
    if (!field.isControl())
        return field.subfields;
    std::vector<MarcSubfield> &subfields = scratch;
    subfields.clear();
    const std::string &text = field.control;
    std::size_t from = 0;
    char code = 'a';
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == delimiter || text[i] == '\x1F') {
            if (i > from || i == text.size())
                subfields.push_back({code, text.substr(from, i - from)});
            if (i + 1 < text.size())
                code = text[i + 1];
            from = i + 2;
            ++i;
        }
    }
    return subfields;
}

std::string wholeText(const std::vector<MarcSubfield> &subfields)
{
    std::string text;
    for (const MarcSubfield &s : subfields)
        text += s.value;
    return text;
}

// The non-filing count that "<The> Title" marks, before the markup is taken out;
// "<Mc=mac>Quail" says how a word files, and marks nothing to leave out.
int markedNonFiling(const std::string &title)
{
    if (title.empty() || title[0] != '<')
        return -1;
    const std::size_t close = title.find('>');
    if (close == std::string::npos || title.find('=') < close)
        return -1;
    int count = int(close - 1);
    if (close + 1 < title.size() && title[close + 1] == ' ')
        ++count;
    return count;
}

int articleNonFiling(const std::string &title, const std::vector<std::string> &articles)
{
    for (const std::string &article : articles) {
        if (title.size() <= article.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < article.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(title[k]))
                == std::tolower(static_cast<unsigned char>(article[k]));
        if (!same)
            continue;
        if (article.back() == '\'')
            return int(article.size());
        if (title[article.size()] == ' ')
            return int(article.size()) + 1;
    }
    return 0;
}

// "<The>" and "<plant physiology>" leave their text; "<Mc=mac>Quail" (the form shown,
// then the form filed) leaves the form shown.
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
            out.append(s, i + 1, std::min(equals, close) - i - 1);
            i = close + 1;
        } else {
            out += s[i++];
        }
    }
    s = out;
}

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

bool endsWithAny(const std::string &s, const char *marks)
{
    const char last = lastBeforeQuotes(s);
    return last != '\0' && std::strchr(marks, last) != nullptr;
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
        sf[from].value.insert(0, "(");
    std::string &last = sf[to - 1].value;
    trim(last);
    if (!last.empty() && last.back() == '.')
        last.pop_back();
    if (last.empty() || last.back() != ')')
        last += ')';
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

// The first run of four digits: the year of "^c1965", "20090000", "17 Sept. 1976".
std::string_view yearIn(std::string_view text)
{
    int run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        run = (text[i] >= '0' && text[i] <= '9') ? run + 1 : 0;
        if (run == 4)
            return text.substr(i - 3, 4);
    }
    return {};
}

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
                if (!digits.empty() && *end == 0 && code > 0 && code <= 0x10FFFF
                    && !(code >= 0xD800 && code <= 0xDFFF)) {
                    appendUtf8(out, char32_t(code));
                    done = true;
                }
            }
            if (done) {
                i = semi + 1;
                continue;
            }
        }
        out += s[i++];
    }
    s = out;
}

// What a made 008 takes from the record's own 008 of the wrong length (its "#" read as
// blanks): all of it when what stands beyond 40 is blanks (ISIS kept one too many); else the
// positions that stand first and mean the same for every kind of material, each where it
// reads as MARC 21 writes it: 00-05 the date entered, 06-10 the type of date and the first
// date, 11-14 the second, 15-17 the place. What follows them may have shifted, and is made.
void fillFromOwn008(std::string &made, std::string_view own)
{
    if (own.size() > 40 && own.find_first_not_of(' ', 40) == std::string_view::npos) {
        made.assign(own.substr(0, 40));
        return;
    }
    const auto reads = [&](std::size_t from, std::size_t count, bool (*test)(char)) {
        return own.size() >= from + count
            && std::all_of(own.begin() + std::ptrdiff_t(from),
                           own.begin() + std::ptrdiff_t(from + count), test);
    };
    const auto take = [&](std::size_t from, std::size_t count) {
        made.replace(from, count, own.substr(from, count));
    };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto dateCharacter = [](char c) {
        return (c >= '0' && c <= '9') || c == 'u' || c == '|' || c == ' ';
    };
    const auto typeOfDate = [](char c) {
        return std::string_view("bcdeikmnpqrstu|").find(c) != std::string_view::npos;
    };
    const auto placeCharacter = [](char c) { return (c >= 'a' && c <= 'z') || c == ' '; };
    if (reads(0, 6, digit))
        take(0, 6);
    if (reads(6, 1, typeOfDate) && reads(7, 4, dateCharacter)) {
        take(6, 5);
        if (reads(11, 4, dateCharacter))
            take(11, 4);
    }
    if (own.size() >= 18
        && (own.substr(15, 3) == "|||"
            || (own[15] >= 'a' && own[15] <= 'z' && reads(16, 2, placeCharacter))))
        take(15, 3);
}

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

// The MARC country code the table gives a place: "Paris", else what follows its last comma
// ("Lansing, Mich.": the state), else what comes before its first ("Oxford, Eng.": the city).
std::string_view placeCodeOf(std::string_view place,
                             const std::map<std::string, std::string, std::less<>> &codes)
{
    if (place.empty() || codes.empty())
        return {};
    auto found = codes.find(place);
    const std::size_t last = place.rfind(',');
    if (found == codes.end() && last != std::string_view::npos)
        found = codes.find(trimmed(place.substr(last + 1)));
    if (found == codes.end() && last != std::string_view::npos)
        found = codes.find(trimmed(place.substr(0, place.find(','))));
    return found == codes.end() ? std::string_view() : std::string_view(found->second);
}

} // namespace

void setConversionTime(MappingContext &context, std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S.0", &local);
    context.timestamp = text;
    std::strftime(text, sizeof text, "%y%m%d", &local);
    context.dateEntered = text;
}

ProfileMapper::ProfileMapper(Profile profile, bool dropUnmapped) : m_profile(std::move(profile))
{
    if (dropUnmapped)
        m_profile.dropUnmapped = true;
    m_ruleByTag.fill(-1);
    for (std::size_t k = 0; k < m_profile.rules.size(); ++k) {
        const FieldRule &rule = m_profile.rules[k];
        if (!rule.drop && !rule.firstTag.empty() && rule.firstTag[0] == '1' && rule.isisTag >= 0)
            m_mainEntryRules.push_back(k);
        const int tag = rule.isisTag;
        if (tag < 0)
            m_anyTagRule = int(k);
        else
            m_ruleByTag[std::size_t(tag)] = int(k);
    }
    if (!m_profile.dropUnmapped)
        m_localTags = localTagTable(m_profile);
}

std::string ProfileMapper::localTagOf(int tag, const std::string &text) const
{
    if (tag >= 0)
        return m_localTags[std::size_t(tag)];
    // A master file's tag above 999 takes the local tag of its last three digits, so that it
    // keeps clear of the tags a library system reserves as other unmapped fields do.
    if (text.size() > 3
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return m_localTags[std::size_t(std::stoi(text.substr(text.size() - 3)))];
    // A tag that is no number (ISO 2709 allows letters) keeps its last two characters.
    std::string local(1, '9');
    local.append(text, text.size() - 2, 2);
    return local;
}

const std::string &ProfileMapper::localTag(int isisTag) const
{
    static const std::string none;
    return isisTag >= 0 && std::size_t(isisTag) < m_localTags.size()
        ? m_localTags[std::size_t(isisTag)]
        : none;
}

std::map<std::string, TagCounts> ProfileMapper::counts() const
{
    std::map<std::string, TagCounts> all = m_otherCounts;
    for (int tag = 0; tag < 1000; ++tag)
        if (m_counts[std::size_t(tag)].mapped + m_counts[std::size_t(tag)].unmapped > 0)
            all[threeDigits(tag)] = m_counts[std::size_t(tag)];
    return all;
}

std::string ProfileMapper::map(const MarcRecord &in, const MappingContext &context, MarcRecord &out,
                               DecodeCounts *changes)
{
    m_copy = in;
    return map(m_copy, context, out, changes);
}

std::string ProfileMapper::map(MarcRecord &in, const MappingContext &context, MarcRecord &out,
                               DecodeCounts *changes)
{
    const Profile &p = m_profile;
    DecodeCounts changed;
    out.leader = in.leader;
    for (const auto &[at, c] : p.leaderCells)
        out.leader[std::size_t(at)] = c;

    const auto ruleFor = [&](int tag) -> const FieldRule * {
        const int k = tag >= 0 ? m_ruleByTag[std::size_t(tag)] : -1;
        return k >= 0           ? &p.rules[std::size_t(k)]
            : m_anyTagRule >= 0 ? &p.rules[std::size_t(m_anyTagRule)]
                                : nullptr;
    };
    const auto countsOf = [&](int tag, const std::string &text) -> TagCounts & {
        return tag >= 0 ? m_counts[std::size_t(tag)] : m_otherCounts[text];
    };

    // The record's tags as numbers, once (-1: not three digits).
    std::vector<int> &tags = m_tags;
    tags.clear();
    std::bitset<1000> present;
    for (const MarcField &field : in.fields) {
        tags.push_back(tagNumber(field.tag));
        if (tags.back() >= 0)
            present.set(std::size_t(tags.back()));
    }

    // The main entry goes to the first rule, in the profile's order, whose field the record
    // has; the other rules that aim at a 1XX give their first occurrence to their 7XX.
    const FieldRule *mainEntry = nullptr;
    for (const std::size_t k : m_mainEntryRules)
        if (present.test(std::size_t(p.rules[k].isisTag))) {
            mainEntry = &p.rules[k];
            break;
        }

    // The fields of out are reused from one record to the next, with their storage.
    std::size_t used = 0;
    const auto newField = [&](const std::string &tag) -> MarcField & {
        if (used == out.fields.size()) {
            if (m_spare.empty()) {
                out.fields.emplace_back();
            } else {
                out.fields.push_back(std::move(m_spare.back()));
                m_spare.pop_back();
            }
        }
        MarcField &f = out.fields[used++];
        f.tag = tag;
        f.indicator1 = f.indicator2 = ' ';
        f.control.clear();
        return f;
    };
    const auto addSubfield = [](MarcField &f, std::size_t &count, char code,
                                std::string_view value) -> MarcSubfield & {
        if (count == f.subfields.size())
            f.subfields.emplace_back();
        MarcSubfield &s = f.subfields[count++];
        s.code = code;
        s.value.assign(value);
        return s;
    };

    std::vector<MarcSubfield> &scratch = m_scratch;
    // The text a setting names (in scratch for a control field: used before the next call).
    const auto valueAt = [&](const FieldRef &ref) -> std::string_view {
        if (ref.tag < 0 || !present.test(std::size_t(ref.tag)))
            return {};
        for (std::size_t at = 0; at < in.fields.size(); ++at) {
            if (tags[at] != ref.tag)
                continue;
            for (const MarcSubfield &s :
                 subfieldsOf(in.fields[at], context.subfieldDelimiter, scratch))
                if (ref.subfield == 0 || lowerCode(s.code) == lowerCode(ref.subfield))
                    return trimmed(s.value);
        }
        return {};
    };
    // What 008 takes from the record, read before the texts are taken out of it.
    char year[4];
    const std::string_view yearText = yearIn(valueAt(p.date));
    const bool dated = yearText.size() == 4;
    if (dated)
        std::copy(yearText.begin(), yearText.end(), year);
    const std::string_view placeCode = placeCodeOf(valueAt(p.place), p.placeCodes);
    const std::string_view language = valueAt(p.language);
    const auto ownLanguage = p.languageCodes.find(language);
    const std::string languageCode =
        ownLanguage != p.languageCodes.end() ? ownLanguage->second : marcLanguageCode(language);
    std::array<char, 40> givenPositions {};
    for (const auto &[position, ref] : p.fixedPositions) {
        const std::string_view text = valueAt(ref);
        if (text.size() == 1)
            givenPositions[std::size_t(position)] = text[0];
    }

    // A component part: its host goes to 773 (in place of the host field's rule), and
    // leader/07 says so. Copied: the record's texts are taken out of it below.
    bool part = false, hostWritten = false;
    if (p.host.tag >= 0) {
        m_hostTitle.assign(valueAt(p.host));
        HostEntry host;
        part = isComponentPart(m_hostTitle, valueAt(p.hostPages), host);
        if (part) {
            m_hostPages.assign(host.pages);
            m_hostTitle.assign(std::string(host.title));
            if (p.markup)
                takeOutMarkup(m_hostTitle);
            out.leader[7] = 'a';
        }
    }
    std::size_t gatheredCount = 0; // of m_gathered, whose storage is kept
    m_pending.clear();
    m_own008.clear();
    bool own008 = false; // the record's own 008 was of the wrong length
    bool made001 = false;
    std::map<int, std::size_t> leaderFieldsUsed;

    for (std::size_t at = 0; at < in.fields.size(); ++at) {
        MarcField &field = in.fields[at];
        const int tag = tags[at];
        const int occurrence = tag >= 0 ? m_seen[std::size_t(tag)]++ : 0;
        TagCounts &counts = countsOf(tag, field.tag);

        if (!p.leaderFields.empty()) {
            const auto cells = p.leaderFields.find(tag);
            if (cells != p.leaderFields.end()) {
                const std::string text =
                    wholeText(subfieldsOf(field, context.subfieldDelimiter, scratch));
                std::size_t &cell = leaderFieldsUsed[tag];
                if (text.size() == 1 && cell < cells->second.size()) {
                    const int position = cells->second[cell++];
                    if (position >= 0)
                        out.leader[std::size_t(position)] = text[0] == '#' ? ' ' : text[0];
                    ++counts.mapped;
                    continue;
                }
            }
        }

        if (part && tag == p.host.tag && !hostWritten) {
            ++counts.mapped;
            hostWritten = true;
            static const std::string k773 = "773";
            MarcField &made = newField(k773);
            made.indicator1 = '0'; // the note "In:" shown
            std::size_t n = 0;
            addSubfield(made, n, 't', m_hostTitle);
            if (!m_hostPages.empty())
                addSubfield(made, n, 'g', m_hostPages);
            made.subfields.resize(n);
            continue;
        }

        const FieldRule *rule = ruleFor(tag);
        if (!rule) {
            ++counts.unmapped;
            if (p.dropUnmapped)
                continue;
            MarcField &local = newField(localTagOf(tag, field.tag));
            local.subfields.swap(subfieldsOf(field, context.subfieldDelimiter, scratch));
            for (MarcSubfield &sf : local.subfields)
                sf.code = lowerCode(sf.code);
            continue;
        }
        ++counts.mapped;
        if (rule->drop)
            continue;

        const bool sameTag = rule->firstTag[0] == '=';
        const std::string *target = sameTag ? &field.tag
            : occurrence == 0               ? &rule->firstTag
                                            : &rule->restTag;
        if (!sameTag && (*target)[0] == '1' && rule != mainEntry) {
            if (rule->restTag[0] == '1')
                continue;
            target = &rule->restTag;
        }
        const bool rest = !sameTag && target != &rule->firstTag && *target != rule->firstTag;

        std::vector<MarcSubfield> &subfields =
            subfieldsOf(field, context.subfieldDelimiter, scratch);
        if (target->size() == 3 && (*target)[0] == '0' && (*target)[1] == '0') {
            // A record has one 001, the first occurrence; the others go to 901, with their
            // subfields, as a control field MARC 21 readers would misread goes to 90X (the
            // local tags of unmapped fields keep clear of it).
            if ((*target)[2] == '1' && made001) {
                static const std::string k901 = "901";
                MarcField &local = newField(k901);
                local.subfields.swap(subfields);
                for (MarcSubfield &sf : local.subfields)
                    sf.code = lowerCode(sf.code);
                ++changed.controlFieldsMoved;
                continue;
            }
            made001 = made001 || (*target)[2] == '1';
            MarcField &made = newField(*target);
            made.subfields.clear();
            if (field.isControl())
                made.control.swap(field.control);
            else
                made.control = wholeText(subfields);
            if ((*target)[2] < '6' || (*target)[2] > '8') {
                if (p.trim)
                    trim(made.control);
                continue;
            }
            // 006 to 008 are read by position: their blanks are data, and a "#" (how MARC
            // 21 writes a blank) is a blank, as in the indicators of MARC data in text. ISIS
            // keeps no trailing blanks: an 008 that holds 00-34 is filled up to 40. A text
            // that is no such field even so moves to 9XX as it stands, "&#2313;" whole.
            m_fixed = made.control;
            std::replace(m_fixed.begin(), m_fixed.end(), '#', ' ');
            const bool is008 = (*target)[2] == '8';
            if (is008 && m_fixed.size() >= 35 && m_fixed.size() < 40)
                m_fixed.resize(40, ' ');
            m_fixed.swap(made.control);
            if (isValidControlField(made))
                continue;
            m_fixed.swap(made.control);
            if (is008 && !own008) {
                own008 = true;
                m_own008 = m_fixed;
            }
            continue;
        }

        // "into" fields after their first: the subfields join the field there is.
        const auto gatheredEnd = m_gathered.begin() + std::ptrdiff_t(gatheredCount);
        const auto gathered = rule->into
            ? std::find_if(m_gathered.begin(), gatheredEnd,
                           [&](const Gathered &g) { return out.fields[g.field].tag == *target; })
            : gatheredEnd;
        const bool joining = gathered != gatheredEnd;
        // Gathered subfields stand in the order of the rules that gave them.
        const std::size_t rank = std::size_t(rule - p.rules.data());

        const std::size_t fieldIndex = used;
        MarcField &made = newField(*target);
        if (sameTag && !field.isControl()) {
            made.indicator1 = field.indicator1;
            made.indicator2 = field.indicator2;
        }
        // The record's subfields, taken whole (the field there was in this place goes back
        // to the record as storage), then renamed or left out in place; texts trimmed.
        made.subfields.swap(subfields);
        std::vector<MarcSubfield> &taken = made.subfields;
        const std::uint64_t emptyBefore = changed.emptySubfieldsLeftOut;
        std::size_t count = 0;
        for (std::size_t k = 0; k < taken.size(); ++k) {
            char code = lowerCode(taken[k].code);
            for (const SubfieldRename &r : rule->renames)
                if (lowerCode(r.from) == code) {
                    code = r.to;
                    break;
                }
            if (code == 0)
                continue;
            std::string &value = taken[k].value;
            if (p.trim)
                trim(value);
            if (value.empty()) {
                ++changed.emptySubfieldsLeftOut;
                continue;
            }
            if (rule->merge == code) {
                const auto first =
                    std::find_if(taken.begin(), taken.begin() + std::ptrdiff_t(count),
                                 [&](const MarcSubfield &r) { return r.code == code; });
                if (first != taken.begin() + std::ptrdiff_t(count)) {
                    first->value += rule->mergeSeparator;
                    first->value += value;
                    continue;
                }
            }
            taken[k].code = code;
            if (count != k)
                std::swap(taken[count], taken[k]);
            ++count;
        }
        made.subfields.resize(count);
        if (count == 0) {
            // Subfields left out by the profile leave no field on purpose; empty ones count.
            if (changed.emptySubfieldsLeftOut > emptyBefore)
                ++changed.emptyFieldsLeftOut;
            --used;
            continue;
        }
        std::vector<MarcSubfield> &sf = made.subfields;

        if (rule->keywords) {
            // One field per term, in the field's own place.
            std::string &text = m_text;
            text.assign(sf[0].value);
            const char code = sf[0].code;
            --used;
            std::size_t i = 0;
            bool any = false;
            // Where the secondary terms begin, when the list marks them: the terms before
            // the mark are primary (first indicator 1), those after it secondary (2).
            const std::size_t secondary = secondaryTermsAt(text, rule->secondaryMark);
            const auto addTerm = [&](std::string_view term, std::size_t at) {
                term = trimmed(term);
                if (term.empty())
                    return;
                MarcField &one = newField(*target);
                one.indicator1 = secondary == std::string::npos ? rule->indicator1.value
                    : at < secondary                            ? '1'
                                                                : '2';
                one.indicator2 = rule->indicator2.value;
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
            continue;
        }

        const int nonFiling = p.markup ? markedNonFiling(sf[0].value) : -1;
        if (p.markup)
            for (MarcSubfield &s : sf)
                takeOutMarkup(s.value);
        if (rule->entities)
            for (MarcSubfield &s : sf)
                decodeEntities(s.value);
        if (rule->languageCodes)
            for (MarcSubfield &s : sf) {
                const auto own = p.languageCodes.find(s.value);
                const std::string code =
                    own != p.languageCodes.end() ? own->second : marcLanguageCode(s.value);
                s.value = code.empty() ? "und" : code;
            }
        if (rule->subtitle && sf[0].code == 'a'
            && std::none_of(sf.begin(), sf.end(),
                            [](const MarcSubfield &s) { return s.code == 'b'; })) {
            const std::size_t colon = sf[0].value.find(": ");
            if (colon != std::string::npos && colon > 0) {
                MarcSubfield rest {'b', sf[0].value.substr(colon + 2)};
                trim(rest.value);
                sf[0].value.erase(colon);
                trim(sf[0].value);
                if (!rest.value.empty())
                    sf.insert(sf.begin() + 1, std::move(rest));
            }
        }
        if (!rule->prefix.empty())
            sf[0].value.insert(0, rule->prefix);
        if (!rule->suffix.empty())
            sf.back().value += rule->suffix;
        if (!p.relatorCodes.empty())
            for (MarcSubfield &s : sf)
                if (s.code == '4' || s.code == 'e') {
                    const auto relator = p.relatorCodes.find(s.value);
                    if (relator != p.relatorCodes.end())
                        s.value = relator->second;
                }
        for (const MarcSubfield &s : rule->added)
            sf.push_back(s);

        if (joining) {
            std::vector<MarcSubfield> &into = out.fields[gathered->field].subfields;
            std::vector<std::size_t> &ranks = gathered->ranks;
            for (MarcSubfield &s : sf) {
                const auto same =
                    std::find_if(into.begin(), into.end(), [&](const MarcSubfield &o) {
                        return o.code == s.code
                            && (o.code == rule->merge
                                || (rule->languageCodes && o.value == s.value));
                    });
                if (same == into.end()) {
                    const auto before = std::upper_bound(ranks.begin(), ranks.end(), rank);
                    into.insert(into.begin() + (before - ranks.begin()), std::move(s));
                    ranks.insert(before, rank);
                } else if (same->value != s.value) {
                    same->value += rule->mergeSeparator + s.value;
                }
            }
            --used;
            continue;
        }
        if (rule->into) {
            if (gatheredCount == m_gathered.size())
                m_gathered.emplace_back();
            Gathered &g = m_gathered[gatheredCount++];
            g.field = fieldIndex;
            g.ranks.assign(sf.size(), rank);
        }
        m_pending.push_back({fieldIndex, rule, rest, nonFiling});
    }
    for (const int tag : tags)
        if (tag >= 0)
            m_seen[std::size_t(tag)] = 0;
    const std::vector<Pending> &pending = m_pending;

    // Pending fields are found by their place: sort afterwards, keeping the order of each tag.
    // Only the first `used` fields are this record's: the rest are storage kept for reuse.
    bool hasMainEntry = false, hasSeries = false;
    for (std::size_t i = 0; i < used; ++i) {
        hasMainEntry = hasMainEntry || out.fields[i].tag[0] == '1';
        hasSeries = hasSeries || out.fields[i].tag[0] == '4';
    }
    // The lists of leading articles: the profile's for any language, then those of the
    // record's languages (008/35-37, then the codes of 041).
    m_articleLists.clear();
    if (!p.articles.empty())
        m_articleLists.push_back(&p.articles);
    if (!p.languageArticles.empty()) {
        const auto addLanguage = [&](std::string_view code) {
            const auto list = p.languageArticles.find(code);
            if (list != p.languageArticles.end()
                && std::find(m_articleLists.begin(), m_articleLists.end(), &list->second)
                    == m_articleLists.end())
                m_articleLists.push_back(&list->second);
        };
        addLanguage(languageCode);
        for (std::size_t i = 0; i < used; ++i)
            if (out.fields[i].tag == "041")
                for (const MarcSubfield &s : out.fields[i].subfields)
                    addLanguage(s.value);
    }
    for (const Pending &done : pending) {
        MarcField &f = out.fields[done.field];
        const auto indicator = [&](const IndicatorRule &r, char own) {
            switch (r.kind) {
            case IndicatorRule::MainEntry:
                return hasMainEntry ? '1' : '0';
            case IndicatorRule::NonFiling: {
                int n = done.nonFiling;
                for (std::size_t k = 0; n < 0 && k < m_articleLists.size(); ++k)
                    if (const int count =
                            articleNonFiling(f.subfields[0].value, *m_articleLists[k]))
                        n = count;
                n = std::max(n, 0);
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
        if (p.punctuation)
            punctuate(f, hasSeries);
    }

    // Control fields in MARC 21's way: the mapped record's own 001, 003 and 008 are kept,
    // 005 is the time of this conversion, the others are made. An own one that MARC 21
    // readers would misread stays, to move to 9XX as it stands (moveInvalidControlFields),
    // and one is made in its place: 005 so keeps a text that is no time stamp.
    bool has001 = false, has003 = false, has008 = false;
    for (std::size_t i = 0; i < used; ++i) {
        MarcField &f = out.fields[i];
        if (f.tag[0] != '0' || f.tag[1] != '0')
            continue;
        const bool valid = isValidControlField(f);
        // 008/00-05, the date entered, is six digits: a template's "yymmdd" or blanks
        // become the conversion's date, as in an 008 made anew.
        if (f.tag[2] == '8' && valid
            && !std::all_of(f.control.begin(), f.control.begin() + 6,
                            [](char c) { return c >= '0' && c <= '9'; }))
            f.control.replace(0, 6, (context.dateEntered + "      ").substr(0, 6));
        if (f.tag[2] == '5' && valid) {
            // Seldom: a profile that keeps the record's own control fields.
            std::rotate(out.fields.begin() + std::ptrdiff_t(i),
                        out.fields.begin() + std::ptrdiff_t(i) + 1,
                        out.fields.begin() + std::ptrdiff_t(used));
            --used;
            --i;
            continue;
        }
        has001 = has001 || (f.tag[2] == '1' && valid);
        has003 = has003 || (f.tag[2] == '3' && valid);
        has008 = has008 || (f.tag[2] == '8' && valid);
    }
    static const std::string k001 = "001", k003 = "003", k005 = "005", k008 = "008";
    const auto control = [&](const std::string &tag, std::string_view text) {
        MarcField &f = newField(tag);
        f.subfields.clear();
        f.control.assign(text);
    };
    if (!has001) {
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, context.recordNumber).ptr;
        control(k001, std::string_view(number, std::size_t(end - number)));
    }
    if (!context.organization.empty() && !has003)
        control(k003, context.organization);
    control(k005, context.timestamp);
    if (!has008) {
        FixedFieldFacts facts;
        facts.dateEntered = context.dateEntered;
        if (dated)
            facts.year = std::string_view(year, 4);
        facts.place = placeCode;
        facts.language = languageCode;
        facts.given = givenPositions;
        makeFixedField(m_text, out.leader, out.fields.data(), used, facts);
        if (own008) {
            // What the record's own 008 says stands over what was made.
            fillFromOwn008(m_text, m_own008);
            // A single date it gives has no second one, which a made 008 had as unknown.
            if (m_text[6] == 's' && m_text.compare(11, 4, "uuuu") == 0)
                m_text.replace(11, 4, "    ");
            if (!std::all_of(m_text.begin(), m_text.begin() + 6,
                             [](char c) { return c >= '0' && c <= '9'; }))
                m_text.replace(0, 6, (context.dateEntered + "      ").substr(0, 6));
        }
        control(k008, m_text);
    }
    // Fields this record does not use wait, with their storage, for a record that does.
    while (out.fields.size() > used) {
        m_spare.push_back(std::move(out.fields.back()));
        out.fields.pop_back();
    }

    // Tag order, each tag's fields in the order they came: the places sorted by an insertion
    // sort (records hold a few dozen fields), then each field moved once.
    std::vector<std::pair<int, std::size_t>> &order = m_order;
    order.clear();
    for (std::size_t i = 0; i < out.fields.size(); ++i) {
        const std::pair<int, std::size_t> key {tagNumber(out.fields[i].tag), i};
        std::size_t j = order.size();
        order.push_back(key);
        for (; j > 0 && order[j - 1].first > key.first; --j)
            order[j] = order[j - 1];
        order[j] = key;
    }
    // The permutation followed cycle by cycle: a field in its place does not move.
    std::vector<MarcField> &fields = out.fields;
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start].second == start)
            continue;
        MarcField &held = m_held;
        held = std::move(fields[start]);
        std::size_t to = start;
        for (std::size_t from = order[to].second; from != start; from = order[to].second) {
            fields[to] = std::move(fields[from]);
            order[to].second = to;
            to = from;
        }
        fields[to] = std::move(held);
        order[to].second = to;
    }

    for (const std::string &tag : p.required)
        if (std::none_of(fields.begin(), fields.end(),
                         [&](const MarcField &f) { return f.tag == tag; }))
            return "no field " + tag + " after mapping with the profile"
                + (p.name.empty() ? std::string() : " " + p.name);
    if (changes)
        *changes += changed;
    return {};
}
