#include "records/ProfileMapping.h"

#include "records/MarcCodes.h"
#include "records/TextEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    char text[4];
    std::snprintf(text, sizeof text, "%03d", tag % 1000);
    return text;
}

char lowerCode(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

void trim(std::string &s)
{
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    std::size_t begin = 0;
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t'))
        ++begin;
    if (begin > 0 || end < s.size())
        s = s.substr(begin, end - begin);
}

// A field's subfields; an ISIS control field's text is cut at its delimiters, and text
// before the first delimiter is subfield a.
std::vector<MarcSubfield> subfieldsOf(const MarcField &field, char delimiter)
{
    if (!field.isControl())
        return field.subfields;
    std::vector<MarcSubfield> subfields;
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

// The non-filing count that "<The> Title" marks, before the markup is taken out.
int markedNonFiling(const std::string &title)
{
    if (title.empty() || title[0] != '<')
        return -1;
    const std::size_t close = title.find('>');
    if (close == std::string::npos)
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
            out.append(s, i + 1, close - i - 1);
            i = close + 1;
        } else {
            out += s[i++];
        }
    }
    s = out;
}

// The terms of "<plant physiology><moisture>"; a text without markup is one term.
std::vector<std::string> keywordsOf(const std::string &text)
{
    std::vector<std::string> terms;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        const std::size_t close = text.find('>', i);
        if (close == std::string::npos)
            break;
        std::string term = text.substr(i + 1, close - i - 1);
        trim(term);
        if (!term.empty())
            terms.push_back(term);
        i = close + 1;
    }
    if (terms.empty()) {
        std::string term = text;
        trim(term);
        if (!term.empty())
            terms.push_back(term);
    }
    return terms;
}

bool endsWithAny(const std::string &s, const char *marks)
{
    return !s.empty() && std::strchr(marks, s.back()) != nullptr;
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

// MARC 21 punctuation: the mark each subfield is preceded by, and whether the field ends
// with a period.
void punctuate(MarcField &field)
{
    std::vector<MarcSubfield> &sf = field.subfields;
    if (sf.empty())
        return;
    const std::string &tag = field.tag;
    const auto markBefore = [&](std::size_t k) -> const char * {
        const char code = sf[k].code;
        if (tag == "245" || tag == "242")
            return code == 'b' ? " :" : code == 'c' ? " /" : nullptr;
        if (tag == "260")
            return code == 'a' ? " ;" : code == 'b' ? " :" : code == 'c' ? "," : nullptr;
        if (tag == "300")
            return code == 'b' ? " :" : code == 'c' ? " ;" : nullptr;
        if (tag[0] == '1' || tag == "700" || tag == "710" || tag == "711")
            return code == 'e' ? "," : nullptr;
        return nullptr;
    };
    for (std::size_t k = 1; k < sf.size(); ++k)
        if (const char *mark = markBefore(k))
            precedeWith(sf[k - 1].value, mark);
    const bool endsWithPeriod = tag == "245" || tag == "242" || tag == "250" || tag == "260"
        || tag[0] == '1' || tag == "700" || tag == "710" || tag == "711" || tag == "740"
        || (tag[0] == '6' && tag != "653") || (tag[0] == '5' && sf.back().code == 'a');
    // The period goes after the last text, not after a code such as 242 $y.
    std::size_t last = sf.size() - 1;
    while (last > 0
           && ((sf[last].code >= '0' && sf[last].code <= '9')
               || (tag == "242" && sf[last].code == 'y')))
        --last;
    if (tag == "245") {
        // The title statement ends with a period whatever ends its text (LC practice).
        trim(sf[last].value);
        if (!endsWithAny(sf[last].value, "."))
            sf[last].value += '.';
    } else if (endsWithPeriod) {
        endWithPeriod(sf[last].value);
    }
}

// The first run of four digits: the year of "^c1965", "20090000", "17 Sept. 1976".
std::string yearIn(const std::string &text)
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

struct Pending
{
    std::size_t field; // in out.fields
    const FieldRule *rule;
    bool rest; // an occurrence after the first: the rest indicators
    int nonFiling; // -1: not marked
};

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
        const int tag = m_profile.rules[k].isisTag;
        if (tag < 0)
            m_anyTagRule = int(k);
        else
            m_ruleByTag[std::size_t(tag)] = int(k);
    }
}

std::string ProfileMapper::localTag(const std::string &isisTag)
{
    std::string tag = "9";
    tag.append(isisTag, isisTag.size() >= 2 ? isisTag.size() - 2 : 0, 2);
    return tag;
}

std::map<std::string, TagCounts> ProfileMapper::counts() const
{
    std::map<std::string, TagCounts> all = m_otherCounts;
    for (int tag = 0; tag < 1000; ++tag)
        if (m_counts[std::size_t(tag)].mapped + m_counts[std::size_t(tag)].unmapped > 0)
            all[threeDigits(tag)] = m_counts[std::size_t(tag)];
    return all;
}

std::string ProfileMapper::map(const MarcRecord &in, const MappingContext &context, MarcRecord &out)
{
    const Profile &p = m_profile;
    out.leader = in.leader;
    out.fields.clear();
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

    // The main entry goes to the first rule, in the profile's order, whose field the record
    // has; the other rules that aim at a 1XX give their first occurrence to their 7XX.
    const FieldRule *mainEntry = nullptr;
    for (const FieldRule &rule : p.rules) {
        if (rule.drop || rule.firstTag.empty() || rule.firstTag[0] != '1' || rule.isisTag < 0)
            continue;
        const bool present =
            std::any_of(in.fields.begin(), in.fields.end(),
                        [&](const MarcField &f) { return tagNumber(f.tag) == rule.isisTag; });
        if (present) {
            mainEntry = &rule;
            break;
        }
    }

    std::array<std::uint16_t, 1000> seen {};
    std::map<std::string, std::size_t> gathered; // "into" fields by MARC tag
    std::vector<Pending> pending;
    std::map<int, std::size_t> leaderFieldsUsed;

    for (const MarcField &field : in.fields) {
        const int tag = tagNumber(field.tag);
        const int occurrence = tag >= 0 ? seen[std::size_t(tag)]++ : 0;
        TagCounts &counts = countsOf(tag, field.tag);

        if (!p.leaderFields.empty()) {
            const auto cells = p.leaderFields.find(tag);
            if (cells != p.leaderFields.end()) {
                const std::string text = wholeText(subfieldsOf(field, context.subfieldDelimiter));
                std::size_t &used = leaderFieldsUsed[tag];
                if (text.size() == 1 && used < cells->second.size()) {
                    out.leader[std::size_t(cells->second[used++])] = text[0];
                    ++counts.mapped;
                    continue;
                }
            }
        }

        const FieldRule *rule = ruleFor(tag);
        if (!rule) {
            ++counts.unmapped;
            if (p.dropUnmapped)
                continue;
            MarcField local;
            local.tag = localTag(field.tag);
            local.subfields = subfieldsOf(field, context.subfieldDelimiter);
            for (MarcSubfield &s : local.subfields)
                s.code = lowerCode(s.code);
            out.fields.push_back(std::move(local));
            continue;
        }
        ++counts.mapped;
        if (rule->drop)
            continue;

        std::string target = rule->firstTag == "=" ? field.tag
            : occurrence == 0                      ? rule->firstTag
                                                   : rule->restTag;
        if (rule->firstTag != "=" && target[0] == '1' && rule != mainEntry)
            target = rule->restTag[0] == '1' ? std::string() : rule->restTag;
        const bool rest = rule->firstTag != "=" && target != rule->firstTag;
        if (target.empty())
            continue;

        std::vector<MarcSubfield> subfields = subfieldsOf(field, context.subfieldDelimiter);
        MarcField made;
        made.tag = target;
        if (made.isControl()) {
            made.control = field.isControl() ? field.control : wholeText(subfields);
            trim(made.control);
            out.fields.push_back(std::move(made));
            continue;
        }
        if (rule->firstTag == "=" && !field.isControl()) {
            made.indicator1 = field.indicator1;
            made.indicator2 = field.indicator2;
        }

        // Subfield codes renamed or left out; texts trimmed.
        std::vector<MarcSubfield> renamed;
        renamed.reserve(subfields.size());
        for (MarcSubfield &s : subfields) {
            char code = lowerCode(s.code);
            for (const SubfieldRename &r : rule->renames)
                if (lowerCode(r.from) == code) {
                    code = r.to;
                    break;
                }
            if (code == 0)
                continue;
            trim(s.value);
            if (s.value.empty())
                continue;
            s.code = code;
            if (rule->merge == code) {
                const auto first =
                    std::find_if(renamed.begin(), renamed.end(),
                                 [&](const MarcSubfield &r) { return r.code == code; });
                if (first != renamed.end()) {
                    first->value += rule->mergeSeparator + s.value;
                    continue;
                }
            }
            renamed.push_back(std::move(s));
        }
        if (renamed.empty())
            continue;

        if (rule->keywords) {
            // One field per term, in the field's own place.
            for (std::string &term : keywordsOf(renamed[0].value)) {
                MarcField one;
                one.tag = target;
                one.indicator1 = rule->indicator1.value;
                one.indicator2 = rule->indicator2.value;
                one.subfields.push_back({renamed[0].code, std::move(term)});
                out.fields.push_back(std::move(one));
            }
            continue;
        }

        const int nonFiling = p.markup ? markedNonFiling(renamed[0].value) : -1;
        if (p.markup)
            for (MarcSubfield &s : renamed)
                takeOutMarkup(s.value);
        if (rule->entities)
            for (MarcSubfield &s : renamed)
                decodeEntities(s.value);
        if (rule->languageCodes)
            for (MarcSubfield &s : renamed) {
                const auto own = p.languageCodes.find(s.value);
                const std::string code =
                    own != p.languageCodes.end() ? own->second : marcLanguageCode(s.value);
                s.value = code.empty() ? "und" : code;
            }
        if (rule->subtitle && renamed[0].code == 'a'
            && std::none_of(renamed.begin(), renamed.end(),
                            [](const MarcSubfield &s) { return s.code == 'b'; })) {
            const std::size_t colon = renamed[0].value.find(": ");
            if (colon != std::string::npos && colon > 0) {
                MarcSubfield rest {'b', renamed[0].value.substr(colon + 2)};
                trim(rest.value);
                renamed[0].value.erase(colon);
                trim(renamed[0].value);
                if (!rest.value.empty())
                    renamed.insert(renamed.begin() + 1, std::move(rest));
            }
        }
        if (!rule->prefix.empty())
            renamed[0].value.insert(0, rule->prefix);
        for (const MarcSubfield &s : rule->added)
            renamed.push_back(s);

        if (rule->into) {
            const auto found = gathered.find(target);
            if (found != gathered.end()) {
                std::vector<MarcSubfield> &into = out.fields[found->second].subfields;
                for (MarcSubfield &s : renamed) {
                    const auto same =
                        std::find_if(into.begin(), into.end(), [&](const MarcSubfield &o) {
                            return o.code == s.code
                                && (o.code == rule->merge
                                    || (rule->languageCodes && o.value == s.value));
                        });
                    if (same == into.end())
                        into.push_back(std::move(s));
                    else if (same->value != s.value)
                        same->value += rule->mergeSeparator + s.value;
                }
                continue;
            }
            gathered[target] = out.fields.size();
        }
        made.subfields = std::move(renamed);
        pending.push_back({out.fields.size(), rule, rest, nonFiling});
        out.fields.push_back(std::move(made));
    }

    // Pending fields are found by their place: sort afterwards, keeping the order of each tag.
    bool hasMainEntry = false;
    for (const MarcField &f : out.fields)
        hasMainEntry = hasMainEntry || (f.tag[0] == '1' && !f.isControl());
    for (const Pending &done : pending) {
        MarcField &f = out.fields[done.field];
        const auto indicator = [&](const IndicatorRule &r, char own) {
            switch (r.kind) {
            case IndicatorRule::MainEntry:
                return hasMainEntry ? '1' : '0';
            case IndicatorRule::NonFiling: {
                const int n = done.nonFiling >= 0
                    ? done.nonFiling
                    : articleNonFiling(f.subfields[0].value, p.articles);
                return char('0' + std::min(n, 9));
            }
            case IndicatorRule::PersonalName:
                return f.subfields[0].value.find(',') != std::string::npos ? '1' : '0';
            case IndicatorRule::Fixed:
                break;
            }
            return done.rule->firstTag == "=" ? own : r.value;
        };
        f.indicator1 =
            indicator(done.rest ? done.rule->restIndicator1 : done.rule->indicator1, f.indicator1);
        f.indicator2 =
            indicator(done.rest ? done.rule->restIndicator2 : done.rule->indicator2, f.indicator2);
        if (p.punctuation)
            punctuate(f);
    }

    // Control fields the record lacks, in MARC 21's way.
    const auto has = [&](const char *tag) {
        return std::any_of(out.fields.begin(), out.fields.end(),
                           [&](const MarcField &f) { return f.tag == tag; });
    };
    const auto valueAt = [&](const FieldRef &ref) -> std::string {
        if (ref.tag < 0)
            return {};
        for (const MarcField &f : in.fields) {
            if (tagNumber(f.tag) != ref.tag)
                continue;
            for (const MarcSubfield &s : subfieldsOf(f, context.subfieldDelimiter))
                if (ref.subfield == 0 || lowerCode(s.code) == lowerCode(ref.subfield)) {
                    std::string v = s.value;
                    trim(v);
                    return v;
                }
        }
        return {};
    };
    const auto control = [](const char *tag, std::string text) {
        MarcField f;
        f.tag = tag;
        f.control = std::move(text);
        return f;
    };
    if (!has("001"))
        out.fields.push_back(control("001", std::to_string(context.recordNumber)));
    if (!context.organization.empty() && !has("003"))
        out.fields.push_back(control("003", context.organization));
    out.fields.erase(std::remove_if(out.fields.begin(), out.fields.end(),
                                    [](const MarcField &f) { return f.tag == "005"; }),
                     out.fields.end());
    out.fields.push_back(control("005", context.timestamp));
    const auto own008 = std::find_if(out.fields.begin(), out.fields.end(),
                                     [](const MarcField &f) { return f.tag == "008"; });
    if (own008 == out.fields.end() || own008->control.size() != 40) {
        if (own008 != out.fields.end())
            out.fields.erase(own008);
        std::string f(40, ' ');
        f.replace(0, 6, (context.dateEntered + "      ").substr(0, 6));
        const std::string year = yearIn(valueAt(p.date));
        f[6] = year.empty() ? 'n' : 's';
        f.replace(7, 4, year.empty() ? "uuuu" : year);
        const std::string place = valueAt(p.place);
        const auto placeCode = p.placeCodes.find(place);
        f.replace(15, 3,
                  placeCode != p.placeCodes.end() ? (placeCode->second + " ").substr(0, 3) : "xx ");
        const char type = out.leader[6], level = out.leader[7];
        if ((type == 'a' || type == 't') && std::strchr("acdm", level)) {
            f[29] = f[30] = f[31] = f[33] = '0'; // not a conference, festschrift, index, fiction
        } else if (type == 'a' && std::strchr("bis", level)) {
            f[29] = '0'; // not a conference publication
            f[34] = '0'; // successive entry
        }
        const std::string language = valueAt(p.language);
        const auto own = p.languageCodes.find(language);
        std::string code = own != p.languageCodes.end() ? own->second : marcLanguageCode(language);
        f.replace(35, 3, code.empty() ? "und" : code);
        f[39] = 'd'; // cataloguing source: other
        out.fields.push_back(control("008", f));
    }
    std::stable_sort(out.fields.begin(), out.fields.end(),
                     [](const MarcField &a, const MarcField &b) { return a.tag < b.tag; });

    for (const std::string &tag : p.required)
        if (!has(tag.c_str()))
            return "no field " + tag + " after mapping with the profile"
                + (p.name.empty() ? std::string() : " " + p.name);
    return {};
}
