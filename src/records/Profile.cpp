/*
 * Reads profiles, line-based settings for turning ISIS fields into MARC fields, from a built-in
 * text or a file. loadProfile() finds the text and parseProfile() goes through it line by line:
 * tokensOf() splits a line into words, and readLine() stores the setting in the Profile or hands a
 * line that begins with a tag or "*" to readFieldRule(). A value that does not fit raises
 * LineError, which parseProfile() turns into a ProfileError with the source and line number.
 * Reading stops at the first fault, so the caller gets a whole profile or an exception.
 */
#include "records/Profile.h"

#include "records/BuiltInProfiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

struct Token
{
    std::string text;
    bool quoted = false;
};

class LineError
{
public:
    explicit LineError(std::string what) : message(std::move(what)) { }
    std::string message;
};

// Splits a line into words; "..." keeps blanks in a word; "#" at the start of a word begins
// a comment.
std::vector<Token> tokensOf(const std::string &line)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        // The carriage return counts as a blank, so files with CR LF line ends read like the
        // others.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // Tested just between words: a "#" inside one, as in a#b, is part of it.
        if (line[i] == '#')
            break;
        Token token;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            // A quotation can begin in the middle of a word: +b="x y" gives the one word +b=x y.
            // Nothing escapes a quotation mark, so a value cannot hold one, and "" gives an empty
            // word rather than none.
            if (line[i] == '"') {
                const std::size_t close = line.find('"', i + 1);
                if (close == std::string::npos)
                    throw LineError("a quotation mark is not closed");
                token.text += line.substr(i + 1, close - i - 1);
                token.quoted = true;
                i = close + 1;
            } else {
                token.text += line[i++];
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

bool allDigits(const std::string &s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int isisTagOf(const std::string &s)
{
    // The length is checked first, which keeps std::stoi() within range. Leading zeros are
    // accepted: 026 is tag 26.
    if (s.size() > 3 || !allDigits(s) || std::stoi(s) == 0)
        throw LineError("\"" + s + "\" is not an ISIS tag (1 to 999)");
    return std::stoi(s);
}

std::string marcTagOf(const std::string &s)
{
    if (s.size() != 3 || !allDigits(s) || s == "000")
        throw LineError("\"" + s + "\" is not a MARC tag (three digits, 001 to 999)");
    return s;
}

bool isSubfieldCode(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "26" or "26^c".
FieldRef fieldRefOf(const std::string &s)
{
    FieldRef ref;
    const std::size_t caret = s.find('^');
    // Without a caret, substr() up to npos takes the whole text. In 26^c the caret is at 2 and the
    // size is 4, so c is the subfield; 26^ and 26^cd fail the size test.
    ref.tag = isisTagOf(s.substr(0, caret));
    if (caret != std::string::npos) {
        if (caret + 2 != s.size())
            throw LineError("\"" + s + "\" names no single subfield (write it as 26^c)");
        ref.subfield = s[caret + 1];
    }
    return ref;
}

bool onOff(const std::vector<Token> &t)
{
    if (t.size() != 2 || (t[1].text != "on" && t[1].text != "off"))
        throw LineError("\"" + t[0].text + "\" takes \"on\" or \"off\"");
    return t[1].text == "on";
}

IndicatorRule indicatorOf(const std::string &s)
{
    // A word sets the kind and a single character sets the value; the other member keeps its
    // default. An option written without a value arrives here as an empty string and is refused.
    IndicatorRule rule;
    if (s == "main")
        rule.kind = IndicatorRule::MainEntry;
    else if (s == "nonfiling")
        rule.kind = IndicatorRule::NonFiling;
    else if (s == "name")
        rule.kind = IndicatorRule::PersonalName;
    else if (s == "_")
        rule.value = ' ';
    else if (s.size() == 1 && isSubfieldCode(s[0]))
        rule.value = s[0];
    else
        throw LineError("indicator \"" + s
                        + "\" is none of: a digit, a small letter, _ (blank), main, "
                          "nonfiling, name");
    return rule;
}

void readFieldRule(Profile &profile, const std::vector<Token> &t, int line)
{
    FieldRule rule;
    rule.line = line;
    // -1 marks the rule for "*"; it cannot clash with a tag, since those run from 1 to 999.
    rule.isisTag = t[0].text == "*" ? -1 : isisTagOf(t[0].text);
    if (t.size() < 2)
        throw LineError("the rule for " + t[0].text + " names no MARC field");
    const std::string &target = t[1].text;
    if (target == "drop") {
        rule.drop = true;
    } else {
        // 100/700 gives firstTag 100 and restTag 700; 260 alone gives 260 for both. "=" is allowed
        // before the slash and kept as it stands, but after the slash a tag is required.
        const std::size_t slash = target.find('/');
        const std::string first = target.substr(0, slash);
        rule.firstTag = first == "=" ? first : marcTagOf(first);
        rule.restTag =
            slash == std::string::npos ? rule.firstTag : marcTagOf(target.substr(slash + 1));
    }
    // These make the order of the options irrelevant: ind1 also sets the indicator of the rest,
    // unless rest-ind1 came before it. Both "ind1=0 rest-ind1=1" and "rest-ind1=1 ind1=0" end with
    // 0 for the first and 1 for the rest.
    bool restIndicator1Given = false;
    bool restIndicator2Given = false;
    for (std::size_t k = 2; k < t.size(); ++k) {
        const std::string &o = t[k].text;
        const std::size_t eq = o.find('=');
        // Splits at the first "=", so the value may hold others. Without one, the key is the whole
        // option and the value is empty, which is why some branches below also test eq.
        const std::string key = o.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : o.substr(eq + 1);
        if (rule.drop)
            throw LineError("a dropped field takes no option (\"" + o + "\")");
        if (key.size() == 2 && key[0] == '^') {
            if (value != "-" && (value.size() != 1 || !isSubfieldCode(value[0])))
                throw LineError("\"" + o + "\": a subfield becomes a small letter, a digit or -");
            // ^a=b stores the pair a and b, and ^a=- stores a zero character in place of b. The
            // check above has made sure that value[0] exists.
            rule.renames.push_back({key[1], value == "-" ? char(0) : value[0]});
        } else if (key.size() == 2 && key[0] == '+' && eq != std::string::npos) {
            if (!isSubfieldCode(key[1]))
                throw LineError("\"" + o + "\": a subfield code is a small letter or a digit");
            rule.added.push_back({key[1], value});
        } else if (key == "ind1" || key == "ind2") {
            (key == "ind1" ? rule.indicator1 : rule.indicator2) = indicatorOf(value);
            if (!(key == "ind1" ? restIndicator1Given : restIndicator2Given))
                (key == "ind1" ? rule.restIndicator1 : rule.restIndicator2) = indicatorOf(value);
        } else if (key == "rest-ind1" || key == "rest-ind2") {
            (key == "rest-ind1" ? rule.restIndicator1 : rule.restIndicator2) = indicatorOf(value);
            (key == "rest-ind1" ? restIndicator1Given : restIndicator2Given) = true;
        } else if (key == "merge") {
            if (value.size() != 1 || !isSubfieldCode(value[0]))
                throw LineError("\"" + o + "\": merge names one subfield code");
            rule.merge = value[0];
        } else if (key == "separator" && eq != std::string::npos) {
            rule.mergeSeparator = value;
        } else if (key == "prefix" && eq != std::string::npos) {
            rule.prefix = value;
        } else if (o == "into") {
            rule.into = true;
        } else if (o == "keywords") {
            rule.keywords = true;
        } else if (o == "subtitle") {
            rule.subtitle = true;
        } else if (o == "language") {
            rule.languageCodes = true;
        } else if (o == "entities") {
            rule.entities = true;
        } else {
            throw LineError("unknown option \"" + o + "\"");
        }
    }
    // With this, "100/700 into" is refused, while "260 into" passes, as both tags are 260.
    if (rule.into && rule.firstTag != rule.restTag)
        throw LineError("\"into\" gathers every occurrence in one field: name one MARC tag");
    for (const FieldRule &other : profile.rules)
        if (other.isisTag == rule.isisTag)
            throw LineError("field " + t[0].text + " has a rule already, on line "
                            + std::to_string(other.line));
    profile.rules.push_back(rule);
}

void readLine(Profile &profile, const std::vector<Token> &t, int line)
{
    const std::string &word = t[0].text;
    // Has to run before t[1] and later words are used, for it is what ensures that they are there.
    const auto wantArguments = [&](std::size_t n) {
        if (t.size() != n + 1)
            throw LineError("\"" + word + "\" takes " + std::to_string(n) + " value"
                            + (n == 1 ? "" : "s"));
    };
    if (allDigits(word) || word == "*") {
        readFieldRule(profile, t, line);
    } else if (word == "name") {
        wantArguments(1);
        profile.name = t[1].text;
    } else if (word == "map") {
        profile.mapping = onOff(t);
    } else if (word == "leader") {
        wantArguments(2);
        if (t[1].text.size() != 2 || !allDigits(t[1].text))
            throw LineError("a leader position is two digits, 00 to 23");
        const int at = std::stoi(t[1].text);
        // A value at 22 may have two characters, 22 + 2 = 24; at 23 the same value would run past
        // the leader.
        if (at + t[2].text.size() > 24)
            throw LineError("the leader has 24 positions, 00 to 23");
        // One entry per position, so lines may overlap and the later one decides; "_" writes a
        // blank.
        for (std::size_t k = 0; k < t[2].text.size(); ++k)
            profile.leaderCells[at + int(k)] = t[2].text[k] == '_' ? ' ' : t[2].text[k];
    } else if (word == "leader-cells") {
        if (t.size() < 3)
            throw LineError("\"leader-cells\" takes a field and the leader positions it holds");
        std::vector<int> &positions = profile.leaderFields[isisTagOf(t[1].text)];
        for (std::size_t k = 2; k < t.size(); ++k) {
            if (t[k].text.size() != 2 || !allDigits(t[k].text) || std::stoi(t[k].text) > 23)
                throw LineError("\"" + t[k].text + "\" is not a leader position (00 to 23)");
            positions.push_back(std::stoi(t[k].text));
        }
    } else if (word == "date" || word == "language" || word == "place") {
        wantArguments(1);
        FieldRef &ref = word == "date" ? profile.date
            : word == "language"       ? profile.language
                                       : profile.place;
        ref = fieldRefOf(t[1].text);
    } else if (word == "code") {
        wantArguments(3);
        if (t[1].text != "language" && t[1].text != "place")
            throw LineError("\"code\" is for \"language\" or \"place\"");
        // The code to translate, t[2], is kept exactly as written: "code place br bl" files bl
        // under br among the places.
        const std::string &to = t[3].text;
        const bool language = t[1].text == "language";
        if (language ? to.size() != 3 : (to.size() < 2 || to.size() > 3))
            throw LineError(language ? "a MARC language code has three letters"
                                     : "a MARC country code has two or three letters");
        (language ? profile.languageCodes : profile.placeCodes)[t[2].text] = to;
    } else if (word == "punctuation") {
        profile.punctuation = onOff(t);
    } else if (word == "trim") {
        profile.trim = onOff(t);
    } else if (word == "markup") {
        profile.markup = onOff(t);
    } else if (word == "indicators") {
        if (t.size() != 2 || (t[1].text != "text" && t[1].text != "none"))
            throw LineError("\"indicators\" takes \"text\" or \"none\"");
        profile.indicatorsInText = t[1].text == "text";
    } else if (word == "articles") {
        for (std::size_t k = 1; k < t.size(); ++k)
            profile.articles.push_back(t[k].text);
    } else if (word == "require") {
        for (std::size_t k = 1; k < t.size(); ++k)
            profile.required.push_back(marcTagOf(t[k].text));
    } else if (word == "unmapped") {
        if (t.size() != 2 || (t[1].text != "local" && t[1].text != "drop"))
            throw LineError("\"unmapped\" takes \"local\" or \"drop\"");
        profile.dropUnmapped = t[1].text == "drop";
    } else {
        throw LineError("\"" + word + "\" is neither a field tag nor a setting");
    }
}

} // namespace

Profile parseProfile(const std::string &text, const std::string &source)
{
    Profile profile;
    int line = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        // Blank and comment lines count as well, so the number in a message matches the one an
        // editor shows.
        ++line;
        try {
            const std::vector<Token> tokens = tokensOf(text.substr(from, end - from));
            if (!tokens.empty())
                readLine(profile, tokens, line);
        } catch (const LineError &e) {
            throw ProfileError(source + " line " + std::to_string(line) + ": " + e.message);
        } catch (const std::out_of_range &) {
            throw ProfileError(source + " line " + std::to_string(line)
                               + ": a number is too large");
        }
        from = end + 1;
    }
    return profile;
}

std::vector<std::string> builtInProfileNames()
{
    std::vector<std::string> names;
    for (const BuiltInProfile &p : kBuiltInProfiles)
        names.push_back(p.name);
    return names;
}

std::string builtInProfileText(const std::string &name)
{
    for (const BuiltInProfile &p : kBuiltInProfiles)
        if (name == p.name)
            return p.text;
    // Also the sign for an unknown name: loadProfile() goes on to the file system when the text is
    // empty.
    return {};
}

Profile loadProfile(const std::string &nameOrPath)
{
    const std::string name = nameOrPath.empty() ? "none" : nameOrPath;
    const std::string builtIn = builtInProfileText(name);
    // A built-in name wins over a file of the same name, which can still be reached with a path
    // such as ./marc.
    if (!builtIn.empty())
        return parseProfile(builtIn, name + ".profile");
    // Makes the exception and leaves the throw to the caller. The names in the message are written
    // out, so they need changing along with kBuiltInProfiles.
    const auto cannotRead = [&name](const std::string &why) {
        return ProfileError("cannot read the profile \"" + name + "\": " + why
                            + " (the built-in profiles are cds, lilacs, marc and none)");
    };
    // Asked first because some platforms open a folder like a file and fail just on reading.
    if (std::filesystem::is_directory(name))
        throw cannotRead("it is a folder");
    std::ifstream in(name, std::ios::binary);
    if (!in)
        throw cannotRead(std::strerror(errno));
    std::string text;
    try {
        // These iterators read from the stream's buffer directly, and some standard libraries
        // report a read error there by throwing, even with the stream's own exceptions off. Hence
        // the catch.
        text.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure &) {
        throw cannotRead(std::strerror(errno));
    }
    if (in.bad())
        throw cannotRead(std::strerror(errno));
    return parseProfile(text, name);
}
