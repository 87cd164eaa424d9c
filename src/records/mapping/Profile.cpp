/*
 * Turns the line-based text of a mapping profile into a Profile, and refuses rules that contradict
 * one another or would lose a field. parseProfile cuts the text into lines, checks the bytes of
 * each, splits it into tokens and hands them to readLine, which chooses a reader by the first
 * word. Readers report trouble as LineError without knowing where they are; parseProfile adds
 * source and line and throws ProfileError. Rules are compared with one another only after the last
 * line, as tables and the type field may be named before they are defined.
 */
#include "records/mapping/Profile.h"

#include "records/BuiltInProfiles.h"
#include "records/MarcCodes.h"
#include "records/MarcWriter.h"
#include "records/TextEncoding.h"
#include "records/mapping/TagTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One word of a profile line with its quotation marks taken off. quoted is set when some part of
// it stood in quotes, which lets readConstantField take a quoted "ind1=2" as text and not as an
// indicator.
struct Token
{
    std::string text;
    bool quoted = false;
    std::size_t begin = 0; // where the word stands in its line, its quotes included
    std::size_t end = 0;
};

// Carries only the reason a line is refused. It does not derive from std::exception, so a handler
// must name it; parseProfile and profileLineWords turn it into ProfileError.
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
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A "#" begins a comment only where a word would begin; within a word, as in a#b, it is
        // plain text.
        if (line[i] == '#')
            break;
        Token token;
        token.begin = i;
        // A word runs to the next blank outside quotes, so quoted and plain pieces stick together:
        // 31=g"v. " becomes the one text 31=gv. with the blank at its end kept.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            if (line[i] == '"') {
                const std::size_t close = line.find('"', i + 1);
                if (close == std::string::npos)
                    throw LineError("a quotation mark is not closed");
                // There is no escape for a quotation mark inside quotes. An empty pair of quotes
                // adds nothing to the text but still makes a token, which is how a line gives an
                // empty value.
                token.text += line.substr(i + 1, close - i - 1);
                token.quoted = true;
                i = close + 1;
            } else {
                token.text += line[i++];
            }
        }
        token.end = i;
        tokens.push_back(token);
    }
    return tokens;
}

// False for empty text, so what passes can go to std::stoi without its exception for text that has
// no digits, which parseProfile does not catch. The length is not limited here; callers check it
// before they convert.
bool allDigits(const std::string &s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Pads to two digits, 5 giving "05", the way leader positions are written in a profile.
std::string twoDigits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// 1 to 65535: a master file's directory holds a tag in 16 bits, and exports three digits.
int isisTagOf(const std::string &s)
{
    // The length is tested first: at most five digits keep std::stoi within an int. Zeros in front
    // are accepted, so "026" and "26" both name field 26, while "70000" has the right form and
    // fails the upper limit.
    if (s.size() > 5 || !allDigits(s) || std::stoi(s) == 0 || std::stoi(s) > kHighestIsisTag)
        throw LineError("\"" + s + "\" is not an ISIS tag (1 to " + std::to_string(kHighestIsisTag)
                        + ")");
    return std::stoi(s);
}

// Returns the text unchanged, since MARC tags are kept as strings with their zeros: "020" passes,
// "20" and "000" do not.
std::string marcTagOf(const std::string &s)
{
    if (s.size() != 3 || !allDigits(s) || s == "000")
        throw LineError("\"" + s + "\" is not a MARC tag (three digits, 001 to 999)");
    return s;
}

// Capitals are refused here. This governs the codes a profile writes; the code a rule reads from
// the database, as in "^A=a" or "26^A", is not put through this test and may be a capital.
bool isSubfieldCode(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "26" or "26^c".
FieldRef fieldRefOf(const std::string &s)
{
    FieldRef ref;
    // Without a caret find gives npos, and substr then takes the whole text as the tag.
    const std::size_t caret = s.find('^');
    ref.tag = isisTagOf(s.substr(0, caret));
    if (caret != std::string::npos) {
        // Exactly one character must follow the caret, so "26^" and "26^ab" are refused.
        if (caret + 2 != s.size())
            throw LineError("\"" + s + "\" names no single subfield (write it as 26^c)");
        ref.subfield = s[caret + 1];
    }
    return ref;
}

// t[0] is the setting's own word, so a valid line has two tokens. Case counts: "On" is refused.
bool onOff(const std::vector<Token> &t)
{
    if (t.size() != 2 || (t[1].text != "on" && t[1].text != "off"))
        throw LineError("\"" + t[0].text + "\" takes \"on\" or \"off\"");
    return t[1].text == "on";
}

// Compiles a pattern while the profile is read, so a bad one is reported with its line and not in
// the middle of a run. The shared pointer lets copies of a rule or condition use the one compiled
// pattern.
std::shared_ptr<const std::regex> patternOf(const std::string &s)
{
    // An empty regular expression would match any text, which would make a condition hold for
    // whatever the field contains.
    if (s.empty())
        throw LineError("a pattern is empty");
    try {
        return std::make_shared<const std::regex>(s, std::regex::ECMAScript);
    } catch (const std::regex_error &e) {
        throw LineError("\"" + s + "\" is no pattern: " + e.what());
    }
}

// "12" (the record has field 12), "12^a~PATTERN" (its text matches), "type:am,amc" (the
// record's type is one of these); "!" before any of them says the opposite.
Condition conditionOf(const std::string &written)
{
    Condition c;
    // The "!" is taken off before the kind is decided, so it works alike for all three forms. The
    // text as written is kept for the message.
    c.negated = !written.empty() && written[0] == '!';
    const std::string s = written.substr(c.negated ? 1 : 0);
    if (s.compare(0, 5, "type:") == 0) {
        c.kind = Condition::TypeIs;
        // The loop also runs with from equal to the size, which is how a comma at the end is
        // noticed: in "type:am," from becomes 8, the size, and the empty type is refused. "type:"
        // alone fails in the same way, while "type:am" leaves from at 8 with a size of 7 and ends.
        for (std::size_t from = 5; from <= s.size();) {
            const std::size_t comma = std::min(s.find(',', from), s.size());
            if (comma == from)
                throw LineError("\"when=" + written + "\" names an empty type");
            c.values.push_back(s.substr(from, comma - from));
            from = comma + 1;
        }
        return c;
    }
    // Only the first "~" divides the field from the pattern, so a pattern may hold further ones.
    const std::size_t tilde = s.find('~');
    if (tilde != std::string::npos) {
        c.kind = Condition::Matches;
        c.field = fieldRefOf(s.substr(0, tilde));
        c.pattern = patternOf(s.substr(tilde + 1));
        return c;
    }
    c.field = fieldRefOf(s);
    return c;
}

// "31=g" or "31^a=g" with the label glued on in quotes: 31=g"v. ".
ComposedPart partOf(const std::string &s)
{
    // The tokenizer has already removed the quotes, so 31^a=g"v. " arrives as 31^a=gv. and splits
    // into field 31^a, code g and the label "v. ". The label is whatever follows the code and may
    // be empty or hold another "=".
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos || eq + 1 >= s.size() || !isSubfieldCode(s[eq + 1]))
        throw LineError("\"" + s
                        + "\" is no part: name a field and the subfield it gives (31=g, "
                          "31^a=g\"v. \")");
    ComposedPart part;
    part.from = fieldRefOf(s.substr(0, eq));
    part.code = s[eq + 1];
    part.label = s.substr(eq + 2);
    return part;
}

// The words main, nonfiling and name set a kind whose character is worked out for each record; "_"
// and a single character set the value and leave the kind at its default. No word has one
// character, so the two groups cannot be confused.
IndicatorRule indicatorOf(const std::string &s)
{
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

// Whether a rule gave rest-ind1 and rest-ind2 itself (else they follow ind1 and ind2).
using RestIndicatorsGiven = std::pair<bool, bool>;

// One option of a field rule: "ind1=main", "^a=t", "when=!12", "into"...
void readRuleOption(FieldRule &rule, const std::string &o, RestIndicatorsGiven &given)
{
    // Only the first "=" divides key from value, so when=12^a~x=y keeps x=y in its pattern. An
    // option without "=" also gets an empty value; the tests of eq below tell "prefix" from
    // "prefix=".
    const std::size_t eq = o.find('=');
    const std::string key = o.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : o.substr(eq + 1);
    // readFieldRule sets drop from the target before it reads the options, so a dropped field
    // refuses its first option, "when=" included.
    if (rule.drop)
        throw LineError("a dropped field takes no option (\"" + o + "\")");
    if (key.size() == 2 && key[0] == '^') {
        if (value != "-" && (value.size() != 1 || !isSubfieldCode(value[0])))
            throw LineError("\"" + o + "\": a subfield becomes a small letter, a digit or -");
        // The "-" is stored as char(0), which no valid code equals, so it stays distinct from a
        // rename to the digit 0.
        rule.renames.push_back({key[1], value == "-" ? char(0) : value[0]});
    } else if (key.size() == 2 && key[0] == '+' && eq != std::string::npos) {
        if (!isSubfieldCode(key[1]))
            throw LineError("\"" + o + "\": a subfield code is a small letter or a digit");
        // The text after "=" may be empty; only the code is checked.
        rule.added.push_back({key[1], value});
    } else if (key == "ind1" || key == "ind2") {
        (key == "ind1" ? rule.indicator1 : rule.indicator2) = indicatorOf(value);
        // The rest indicator follows ind1 or ind2 until its own option has been read, so the order
        // of options does not matter: "rest-ind1=0 ind1=1" and "ind1=1 rest-ind1=0" both end with
        // 1 for the first occurrence and 0 for the rest.
        if (!(key == "ind1" ? given.first : given.second))
            (key == "ind1" ? rule.restIndicator1 : rule.restIndicator2) = indicatorOf(value);
    } else if (key == "rest-ind1" || key == "rest-ind2") {
        (key == "rest-ind1" ? rule.restIndicator1 : rule.restIndicator2) = indicatorOf(value);
        (key == "rest-ind1" ? given.first : given.second) = true;
    } else if (key == "merge") {
        if (value.size() != 1 || !isSubfieldCode(value[0]))
            throw LineError("\"" + o + "\": merge names one subfield code");
        rule.merge = value[0];
    } else if (key == "separator" && eq != std::string::npos) {
        rule.mergeSeparator = value;
    } else if (key == "prefix" && eq != std::string::npos) {
        rule.prefix = value;
    } else if (key == "suffix" && eq != std::string::npos) {
        rule.suffix = value;
    } else if (key == "secondary" && eq != std::string::npos && !value.empty()) {
        rule.secondaryMark = value;
    } else if (key == "when" && eq != std::string::npos) {
        rule.conditions.push_back(conditionOf(value));
    } else if (key == "table" && eq != std::string::npos && !value.empty()) {
        rule.table = value;
    } else if (key == "split" && value.size() >= 3) {
        // The first and last characters are the two codes and what lies between is the pattern:
        // split=a" = "b arrives as "a = b", giving a, " = " and b. The length of at least 3 tested
        // above leaves one character or more for the pattern.
        if (!isSubfieldCode(value.front()) || !isSubfieldCode(value.back()))
            throw LineError("\"" + o
                            + "\": split names a subfield, a pattern and the subfield the "
                              "rest goes to (split=a\" = \"b)");
        rule.splitFrom = value.front();
        rule.splitTo = value.back();
        rule.splitAt = patternOf(value.substr(1, value.size() - 2));
    } else if (rule.isisTag == -2 && key.find('=') == std::string::npos && eq != std::string::npos
               && !key.empty() && allDigits(key.substr(0, key.find('^')))) {
        // Reached only in a compose rule (isisTag -2) whose option starts with a field number.
        // partOf gets the whole option, since a label may hold "=", and the parts keep the order
        // of the line, which is the order of their texts in the field.
        rule.parts.push_back(partOf(o));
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
        // Known options in a form that is not accepted end here too, such as "prefix" without "=",
        // "table=" without a name or a split of fewer than three characters.
        throw LineError("unknown option \"" + o + "\"");
    }
}

// Reads one mapping rule: the source field, the target and then the options in any order.
// Combinations are judged after the last option, and the rule joins the profile only when it has
// passed all the tests.
void readFieldRule(Profile &profile, const std::vector<Token> &t, int line)
{
    FieldRule rule;
    rule.line = line;
    // "*" is kept as -1 and "compose" as -2. Real tags begin at 1, so later code can test for a
    // negative number to find rules that name no field of their own.
    rule.isisTag = t[0].text == "*" ? -1 : t[0].text == "compose" ? -2 : isisTagOf(t[0].text);
    if (t.size() < 2)
        throw LineError("the rule for " + t[0].text + " names no MARC field");
    const std::string &target = t[1].text;
    if (target == "drop") {
        rule.drop = true;
    } else {
        const std::size_t slash = target.find('/');
        const std::string first = target.substr(0, slash);
        // A field above 999 has no three-digit form to keep. A "* =" rule passes, since -1 is not
        // above 999.
        if (first == "=" && rule.isisTag > 999)
            throw LineError("field " + t[0].text
                            + " cannot keep its tag: a MARC tag has three digits (name one, as "
                            + t[0].text + " 590, or drop it)");
        // "=" is stored as it stands and must be tested for before the tag is used as a number;
        // other targets are checked to be three digits, so std::stoi can take them.
        rule.firstTag = first == "=" ? first : marcTagOf(first);
        // Without a slash the rest tag repeats the first, so later code just compares the two.
        // After a slash a numbered tag is required: "100/700" passes, "100/=" does not.
        rule.restTag =
            slash == std::string::npos ? rule.firstTag : marcTagOf(target.substr(slash + 1));
    }
    // The default constructor of std::pair sets both flags to false. They live as long as this one
    // rule's options, so a rest indicator given in one rule has no effect on the next.
    RestIndicatorsGiven given;
    for (std::size_t k = 2; k < t.size(); ++k)
        readRuleOption(rule, t[k].text, given);
    if (!rule.secondaryMark.empty() && !rule.keywords)
        throw LineError("\"secondary\" marks the terms of a keyword list: add \"keywords\"");
    if (rule.into && rule.firstTag != rule.restTag)
        throw LineError("\"into\" gathers every occurrence in one field: name one MARC tag");
    // With "=" the source number decides: fields 1 to 9 would become control fields. Otherwise the
    // "00" at the start of the tag does, as in 001 or 008.
    const bool controlTarget = rule.firstTag == "=" ? rule.isisTag >= 1 && rule.isisTag <= 9
                                                    : rule.firstTag.compare(0, 2, "00") == 0;
    if (rule.into && controlTarget)
        throw LineError("\"into\" gathers subfields into one field, and a control field (001 "
                        "to 009) has none: a record keeps the first occurrence");
    // A composed field has no source tag, so "=" would have nothing to keep, and its parts become
    // subfields, which a control field does not hold.
    if (rule.isisTag == -2
        && (rule.parts.empty() || rule.drop || rule.firstTag == "="
            || rule.firstTag.compare(0, 2, "00") == 0 || rule.into))
        throw LineError("\"compose\" builds a data field from parts: compose 773 30=t 31=g");
    // Several rules for one field each apply when their conditions hold; "*" is one rule.
    for (const FieldRule &other : profile.rules)
        if (other.isisTag == rule.isisTag && rule.isisTag == -1)
            throw LineError("field " + t[0].text + " has a rule already, on line "
                            + std::to_string(other.line));
    // Rules stay in the order of the text, and that order has a meaning: a rule's index is the
    // rank that places gathered subfields, and checkTargets treats the first main entry rule
    // differently from later ones.
    profile.rules.push_back(rule);
}

// "set leader/06 a", "set 008/35 spa", "set leader/06 from 6 table level", each with
// conditions after it ("when=!12").
void readPositionRule(Profile &profile, std::vector<Token> t, int line)
{
    std::vector<Condition> conditions;
    // Conditions are taken off the end and put in front of those already found, which restores
    // their written order. The size test leaves "set", the position and one more word alone, so a
    // value that itself begins with "when=" survives in a line of three words.
    while (t.size() > 3 && t.back().text.compare(0, 5, "when=") == 0) {
        conditions.insert(conditions.begin(), conditionOf(t.back().text.substr(5)));
        t.pop_back();
    }
    // Asks for a fourth word, so "set 008/35 from" has three words and writes the constant "from".
    const bool fromField = t.size() >= 4 && t[2].text == "from";
    if (!(t.size() == 3
          || (fromField && (t.size() == 4 || (t.size() == 6 && t[4].text == "table")))))
        throw LineError("\"set\" takes a position and a value, or \"from\" a field and "
                        "optionally a table (set 008/35 spa, set leader/06 from 6 table level)");
    const std::string &where = t[1].text;
    const std::size_t slash = where.find('/');
    const std::string of = where.substr(0, slash);
    const std::string at = slash == std::string::npos ? std::string() : where.substr(slash + 1);
    const bool leader = of == "leader";
    // The position must have exactly two digits, so leader/6 is refused and std::stoi below sees
    // at most 99.
    if ((!leader && of != "008") || at.size() != 2 || !allDigits(at))
        throw LineError("\"" + where
                        + "\" is no position: leader/00 to leader/23, 008/00 to 008/39");
    PositionRule rule;
    rule.line = line;
    rule.conditions = std::move(conditions);
    rule.position = std::stoi(at);
    // The leader has 24 cells and 008 has 40. The start is tested against this length here and the
    // end of a constant below: "abc" at 008/38 would need 41 cells and is refused.
    const std::size_t length = leader ? 24 : 40;
    if (std::size_t(rule.position) >= length)
        throw LineError("\"" + where
                        + "\" is no position: leader/00 to leader/23, 008/00 to 008/39");
    if (fromField) {
        rule.from = fieldRefOf(t[3].text);
        if (t.size() == 6)
            rule.table = t[5].text;
    } else {
        rule.constant = t[2].text;
        // An underscore stands for a blank, in quotes as well, so a constant cannot hold a real
        // underscore. The length does not change, and the test that follows still measures what
        // will be written.
        std::replace(rule.constant.begin(), rule.constant.end(), '_', ' ');
        if (rule.constant.empty() || rule.position + rule.constant.size() > length)
            throw LineError("\"" + t[2].text + "\" does not fit from " + where);
    }
    // Each cell a constant covers is checked, so three characters at 05 have 05, 06 and 07 tested.
    // A rule that reads a field has an empty constant here; the maximum with 1 makes it test the
    // cell it names.
    if (leader)
        for (std::size_t k = 0; k < std::max<std::size_t>(rule.constant.size(), 1); ++k)
            if (recordModeComputesLeaderCell(rule.position + int(k), true))
                throw LineError("leader/" + twoDigits(rule.position + int(k))
                                + " is computed by record mode itself");
    (leader ? profile.leaderPositions : profile.fixedFieldPositions).push_back(rule);
}

// "add 040 $aORG $bspa $cORG", "add 590 ind1=_ "$aA note": each "$x" begins a subfield, and
// the words after it up to the next one are its text.
void readConstantField(Profile &profile, const std::vector<Token> &t)
{
    if (t.size() < 3)
        throw LineError("\"add\" takes a MARC tag and its subfields (add 040 $aORG $bspa)");
    MarcField field;
    field.tag = marcTagOf(t[1].text);
    // Control fields carry plain text and no subfields, while the loop below collects only
    // subfields.
    if (field.tag.compare(0, 2, "00") == 0)
        throw LineError("\"add\" adds a data field; record mode makes 001 to 008 itself");
    for (std::size_t k = 2; k < t.size(); ++k) {
        const std::string &w = t[k].text;
        // A word in quotes is not read as an indicator, so subfield text can begin with "ind1=".
        if (!t[k].quoted && (w.compare(0, 5, "ind1=") == 0 || w.compare(0, 5, "ind2=") == 0)) {
            const IndicatorRule i = indicatorOf(w.substr(5));
            // An added field is the same for each record, so the kinds that depend on a record's
            // title, name or main entry are refused.
            if (i.kind != IndicatorRule::Fixed)
                throw LineError("\"" + w + "\": an added field's indicator is a character");
            (w[3] == '1' ? field.indicator1 : field.indicator2) = i.value;
        } else if (w.size() >= 2 && w[0] == '$' && isSubfieldCode(w[1])) {
            // A "$" and a code begin a subfield even inside quotes, as in "$aA note", where the
            // quotes keep the blanks of the text.
            field.subfields.push_back({w[1], w.substr(2)});
        } else if (!field.subfields.empty()) {
            std::string &text = field.subfields.back().value;
            // Words are joined by one blank however many stood between them, and the first word
            // after a bare "$a" gets none in front: $a Rio de Janeiro gives "Rio de Janeiro".
            // Quotes keep several blanks together.
            text += (text.empty() ? "" : " ") + w;
        } else {
            throw LineError("\"" + w + "\" comes before the first subfield ($a)");
        }
    }
    // Tested after the loop, since a bare "$a" is empty until the next word has been read.
    for (const MarcSubfield &s : field.subfields)
        if (s.value.empty())
            throw LineError("subfield $" + std::string(1, s.code) + " of the added " + field.tag
                            + " is empty");
    if (field.subfields.empty())
        throw LineError("the added " + field.tag + " has no subfield");
    profile.constantFields.push_back(field);
}

// "leader 05 nam": leader cells from a position.
void readLeaderSetting(Profile &profile, const std::vector<Token> &t)
{
    if (t.size() != 3)
        throw LineError("\"leader\" takes 2 values");
    if (t[1].text.size() != 2 || !allDigits(t[1].text))
        throw LineError("a leader position is two digits, 00 to 23");
    const int at = std::stoi(t[1].text);
    const std::string &cells = t[2].text;
    if (at + cells.size() > 24)
        throw LineError("the leader has 24 positions, 00 to 23");
    // Gathers each computed cell that the value touches, so one message can name them all, as in
    // "09, 10".
    std::string owned;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        // The bytes of a multi-byte UTF-8 letter fail this test whether char is signed, where they
        // are below the blank, or unsigned, where they are above "~". One byte is thus one cell.
        if (cells[k] < ' ' || cells[k] > '~')
            throw LineError("a leader cell is an ASCII letter, digit or sign (\"" + cells + "\")");
        if (recordModeComputesLeaderCell(at + int(k), true))
            owned += (owned.empty() ? "" : ", ") + twoDigits(at + int(k));
        // "leader 05 nam" puts n at 05, a at 06 and m at 07. A later line that names the same cell
        // replaces its character. Cells stored before the refusal below do no harm, since
        // parseProfile then returns no profile.
        profile.leaderCells[at + int(k)] = cells[k] == '_' ? ' ' : cells[k];
    }
    if (!owned.empty())
        throw LineError("\"leader " + t[1].text + " " + cells + "\" sets leader/" + owned
                        + ", which record mode computes itself (00-04 the record length, "
                          "09 the character coding, 10-16 the counts and base address, "
                          "20-23 the entry map)");
}

// "leader-cells 300 05 06 07": one-character occurrences of a field that hold leader cells.
void readLeaderCellsSetting(Profile &profile, const std::vector<Token> &t)
{
    if (t.size() < 3)
        throw LineError("\"leader-cells\" takes a field and the leader positions it holds");
    // Positions are appended, so a second line for the same field goes on where the first one
    // ended.
    std::vector<int> &positions = profile.leaderFields[isisTagOf(t[1].text)];
    for (std::size_t k = 2; k < t.size(); ++k) {
        // The tests run from left to right: two digits are certain before std::stoi is called.
        if (t[k].text.size() != 2 || !allDigits(t[k].text) || std::stoi(t[k].text) > 23)
            throw LineError("\"" + t[k].text + "\" is not a leader position (00 to 23)");
        // An occurrence for a cell record mode computes is taken, and its character is
        // not written (the database's leader/09 says nothing of the output's coding).
        const int at = std::stoi(t[k].text);
        // The -1 keeps its place in the list, so the positions after it still belong to their own
        // occurrences: if record mode computes 09, then "05 09 06" is stored as 5, -1, 6.
        positions.push_back(recordModeComputesLeaderCell(at, true) ? -1 : at);
    }
}

// "code language Pt por", "code place BR bl", "code relator org organizer".
void readCodeSetting(Profile &profile, const std::vector<Token> &t)
{
    if (t.size() != 4)
        throw LineError("\"code\" takes 3 values");
    const std::string &table = t[1].text;
    if (table != "language" && table != "place" && table != "relator")
        throw LineError("\"code\" is for \"language\", \"place\" or \"relator\"");
    const std::string &to = t[3].text;
    // Language and place codes have a form that can be checked. What a relator code becomes is
    // free text, as "organizer" shows.
    if (table != "relator") {
        const bool language = table == "language";
        // std::all_of is true for empty text; the length tests below are what refuse it.
        const bool lowerLetters =
            std::all_of(to.begin(), to.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (!lowerLetters || (language ? to.size() != 3 : (to.size() < 2 || to.size() > 3)))
            throw LineError("\"" + to + "\" is no MARC "
                            + (language ? "language code (three small letters: por)"
                                        : "country code (two or three small letters: bl, xxu)"));
    }
    // An empty word can come only from a pair of quotes. A database code given twice keeps its
    // later value, as the assignment below replaces the first.
    if (t[2].text.empty())
        throw LineError("\"code " + table + "\" names no code of the database");
    (table == "language"    ? profile.languageCodes
         : table == "place" ? profile.placeCodes
                            : profile.relatorCodes)[t[2].text] = to;
}

// Sends a line to its reader by its first word. The caller passes at least one token, since blank
// lines and lines with only a comment are skipped before. Settings that hold one value are
// overwritten by a later line, while rules, added fields, articles and required tags add up.
void readLine(Profile &profile, const std::vector<Token> &t, int line)
{
    const std::string &word = t[0].text;
    // The tokens include the setting's own word, hence n + 1.
    const auto wantArguments = [&](std::size_t n) {
        if (t.size() != n + 1)
            throw LineError("\"" + word + "\" takes " + std::to_string(n) + " value"
                            + (n == 1 ? "" : "s"));
    };
    // Field rules begin with digits, "*" or "compose". No setting's name consists of digits, so
    // the order of these tests hides none.
    if (allDigits(word) || word == "*" || word == "compose") {
        readFieldRule(profile, t, line);
    } else if (word == "set") {
        readPositionRule(profile, t, line);
    } else if (word == "add") {
        readConstantField(profile, t);
    } else if (word == "table") {
        wantArguments(3);
        // Only the name and the value looked up must have text; what the value becomes may be
        // empty, written as a pair of quotes.
        if (t[1].text.empty() || t[2].text.empty())
            throw LineError("\"table\" takes a name, a value and what it becomes");
        // A table grows by one entry per line, and the same value given again takes the later
        // text.
        profile.tables[t[1].text][t[2].text] = t[3].text;
    } else if (word == "type") {
        wantArguments(1);
        profile.type = fieldRefOf(t[1].text);
    } else if (word == "name") {
        wantArguments(1);
        profile.name = t[1].text;
    } else if (word == "map") {
        profile.mapping = onOff(t);
    } else if (word == "leader") {
        readLeaderSetting(profile, t);
    } else if (word == "leader-cells") {
        readLeaderCellsSetting(profile, t);
    } else if (word == "date" || word == "language" || word == "place") {
        wantArguments(1);
        // The three settings share one form, so the word only picks which reference is filled.
        FieldRef &ref = word == "date" ? profile.date
            : word == "language"       ? profile.language
                                       : profile.place;
        ref = fieldRefOf(t[1].text);
    } else if (word == "code") {
        readCodeSetting(profile, t);
    } else if (word == "host") {
        if (t.size() < 2 || t.size() > 3)
            throw LineError("\"host\" takes the field that names the host and, optionally, the "
                            "one that holds the pages (host 44 30^a)");
        profile.host = fieldRefOf(t[1].text);
        if (t.size() == 3)
            profile.hostPages = fieldRefOf(t[2].text);
    } else if (word == "fixed") {
        wantArguments(2);
        // The digits are tested before std::stoi runs. Positions 18 to 34 are those whose meaning
        // in MARC 21 depends on the kind of material; date, place and language have settings of
        // their own.
        if (t[1].text.size() != 2 || !allDigits(t[1].text) || std::stoi(t[1].text) < 18
            || std::stoi(t[1].text) > 34)
            throw LineError("\"" + t[1].text
                            + "\" is not a position of 008 that \"fixed\" "
                              "sets (18 to 34)");
        profile.fixedPositions[std::stoi(t[1].text)] = fieldRefOf(t[2].text);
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
        // "articles por O A Os": the first word names the language when it is its MARC code.
        const bool ofLanguage = t.size() > 2 && isMarcLanguageCode(t[1].text);
        // A single word after "articles" is taken as an article even when it is also a language
        // code, since nothing would be left to list for that language. Further lines for one
        // language add to its list.
        std::vector<std::string> &list =
            ofLanguage ? profile.languageArticles[t[1].text] : profile.articles;
        for (std::size_t k = ofLanguage ? 2 : 1; k < t.size(); ++k)
            list.push_back(t[k].text);
    } else if (word == "require") {
        for (std::size_t k = 1; k < t.size(); ++k)
            profile.required.push_back(marcTagOf(t[k].text));
    } else if (word == "local-tags") {
        wantArguments(1);
        // readLocalTags answers with a reason and does not throw. An empty reason means the tags
        // are stored, in place of those from an earlier line.
        if (const std::string why = readLocalTags(t[1].text, profile.localTags); !why.empty())
            throw LineError(why);
    } else if (word == "unmapped") {
        if (t.size() != 2 || (t[1].text != "local" && t[1].text != "drop"))
            throw LineError("\"unmapped\" takes \"local\" or \"drop\"");
        profile.dropUnmapped = t[1].text == "drop";
    } else {
        throw LineError("\"" + word + "\" is neither a field tag nor a setting");
    }
}

// A profile is UTF-8 text. A byte that is not UTF-8 (a file saved in Latin-1) or a control
// character (tabs aside) would otherwise reach every record the profile writes.
void checkLineText(const std::string &line)
{
    // The column counts characters and not bytes: it goes up once per sequence while i moves by
    // the length of the sequence. After a two-byte "é" the next character is in column 2, though
    // it is the third byte.
    std::size_t column = 1;
    for (std::size_t i = 0; i < line.size(); ++column) {
        const std::size_t n = utf8SequenceAt(line, i);
        char hex[16];
        // The throw is also what keeps the loop going forward: with n at 0, i would stay where it
        // is.
        if (n == 0) {
            std::snprintf(hex, sizeof hex, "%02X", unsigned(std::uint8_t(line[i])));
            throw LineError("byte " + std::string(hex) + " (column " + std::to_string(column)
                            + ") is not UTF-8: save the profile as UTF-8");
        }
        const auto b = std::uint8_t(line[i]);
        // A value above any byte means "none", because 0 is itself a control character that must
        // be reported.
        unsigned control = 0x100; // none
        // In the two-byte form after 0xC2 the second byte equals the code point, so C2 85 is
        // U+0085 and needs no decoding.
        if (n == 1 && ((b < 0x20 && b != '\t') || b == 0x7F))
            control = b;
        else if (n == 2 && b == 0xC2 && std::uint8_t(line[i + 1]) < 0xA0)
            control = std::uint8_t(line[i + 1]); // U+0080 to U+009F
        // A noncharacter (U+FDD0 to U+FDEF, U+nFFFE, U+nFFFF) is no text either: records
        // written from a profile's texts then need no look for one.
        char32_t c = 0;
        // Noncharacters begin at U+FDD0, so only sequences of three and four bytes are decoded.
        // The first byte gives its low 4 or 3 bits and each further one 6: EF B7 90 is 0xF000 +
        // 0xDC0 + 0x10, which is U+FDD0.
        if (n == 3)
            c = char32_t((b & 0x0F) << 12 | (std::uint8_t(line[i + 1]) & 0x3F) << 6
                         | (std::uint8_t(line[i + 2]) & 0x3F));
        else if (n == 4)
            c = char32_t((b & 0x07) << 18 | (std::uint8_t(line[i + 1]) & 0x3F) << 12
                         | (std::uint8_t(line[i + 2]) & 0x3F) << 6
                         | (std::uint8_t(line[i + 3]) & 0x3F));
        // The mask drops the lowest bit and the plane number, so one test finds the last two code
        // points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE. Shorter sequences leave c at 0 and
        // pass.
        if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) {
            std::snprintf(hex, sizeof hex, "U+%04X", unsigned(c));
            throw LineError("a noncharacter, " + std::string(hex) + " (column "
                            + std::to_string(column)
                            + "), is no text a profile can hold or a record can carry");
        }
        if (control != 0x100) {
            std::snprintf(hex, sizeof hex, "U+%04X", control);
            throw LineError("a control character, " + std::string(hex) + " (column "
                            + std::to_string(column)
                            + "), is no text a profile can hold or a record can carry");
        }
        i += n;
    }
}

// Pads with zeros, 20 giving "020", the form in which tags are compared with the MARC tags of
// rules and of the set below. A longer number is not cut.
std::string threeDigits(int tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", tag);
    return text;
}

// MARC 21 bibliographic data fields that a record holds once, the main entries (1XX) aside:
// the mapper gives a record one main entry and sends the others to their REST-TAG.
bool isNonRepeatable(const std::string &tag)
{
    // Built on the first call and kept. A tag that is not in the set counts as repeatable, and
    // checkTargets then lets several rules write it.
    static const std::set<std::string> kOnce = {
        "010", "018", "036", "038", "040", "042", "043", "044", "045", "066", "240", "243", "245",
        "254", "256", "263", "306", "310", "357", "507", "514", "841", "842", "844", "882"};
    return kOnce.count(tag) > 0;
}

// Names a rule by its field and line, so that a message about one rule can point to the other it
// collides with.
std::string ruleName(const FieldRule &rule)
{
    return "the rule for " + (rule.isisTag < 0 ? std::string("*") : std::to_string(rule.isisTag))
        + " (line " + std::to_string(rule.line) + ")";
}

// What the rules write, seen together: no field that MARC 21 does not repeat from two rules,
// and no main entry that a record with two of its rules' fields would lose.
// The tables and the type field that rules and settings name are there.
void checkReferences(const Profile &profile, const std::string &source)
{
    // The lines have all been read by now and nothing would add the place to a LineError, so the
    // source and the line of the rule are put in here.
    const auto fail = [&](int line, const std::string &why) {
        throw ProfileError(source + " line " + std::to_string(line) + ": " + why);
    };
    // An empty name means that the rule uses no table.
    const auto checkTable = [&](int line, const std::string &name) {
        if (!name.empty() && profile.tables.find(name) == profile.tables.end())
            fail(line, "no table \"" + name + "\" (write its values: table " + name + " FROM TO)");
    };
    for (const FieldRule &rule : profile.rules) {
        checkTable(rule.line, rule.table);
        // A type field below 0 means that no "type" line was read, and a type condition would then
        // have nothing to compare.
        for (const Condition &c : rule.conditions)
            if (c.kind == Condition::TypeIs && profile.type.tag < 0)
                fail(rule.line,
                     "\"when=type:\" needs the field of the record's type: add "
                     "\"type TAG\"");
    }
    for (const auto *list : {&profile.leaderPositions, &profile.fixedFieldPositions})
        for (const PositionRule &p : *list) {
            // Position rules for the leader and for 008 name tables and types just as field rules
            // do, so they get the same two tests.
            checkTable(p.line, p.table);
            for (const Condition &c : p.conditions)
                if (c.kind == Condition::TypeIs && profile.type.tag < 0)
                    fail(p.line,
                         "\"when=type:\" needs the field of the record's type: add "
                         "\"type TAG\"");
        }
}

// Refuses rules that could write a non-repeatable field twice or lose a main entry. It first notes
// which fields have rules and whether "* =" keeps tags, then collects the rules that write each
// non-repeatable tag, compares these, and last looks at the rules for 1XX. It throws at the first
// conflict.
void checkTargets(const Profile &profile, const std::string &source)
{
    const auto fail = [&](const FieldRule &rule, const std::string &why) {
        throw ProfileError(source + " line " + std::to_string(rule.line) + ": " + why);
    };
    std::set<int> ruled;
    const FieldRule *keepsTags = nullptr; // "* =": fields without a rule keep their tag
    for (const FieldRule &rule : profile.rules) {
        // Dropped and conditional rules count too, so the conflict with "* =" below is reported
        // only for fields that no rule names.
        ruled.insert(rule.isisTag);
        // Only a "*" rule can match: readFieldRule refuses "=" for a composed field. It also
        // refuses a second "*" rule, so there is at most one to remember.
        if (rule.isisTag < 0 && !rule.drop && rule.firstTag == "=")
            keepsTags = &rule;
    }
    // The rules that write each non-repeatable tag; "into" rules of one tag fill one field.
    // Rules with conditions say themselves when each applies.
    std::map<std::string, std::vector<const FieldRule *>> writers;
    for (const FieldRule &rule : profile.rules) {
        if (!rule.conditions.empty())
            continue;
        if (rule.drop || rule.firstTag == "=") {
            // With "=" the tag written is the source number, so "245 =" counts as a writer of 245.
            // "* =" names no single tag and is looked at through keepsTags below.
            if (!rule.drop && rule.isisTag >= 0 && isNonRepeatable(threeDigits(rule.isisTag)))
                writers[threeDigits(rule.isisTag)].push_back(&rule);
            continue;
        }
        for (const std::string *tag : {&rule.firstTag, &rule.restTag}) {
            // Both tags of a rule count as written. The addresses tell the rest tag from the first
            // one, so a rule whose two tags are equal is entered once and does not collide with
            // itself.
            if (!isNonRepeatable(*tag) || (tag == &rule.restTag && *tag == rule.firstTag))
                continue;
            std::vector<const FieldRule *> &list = writers[*tag];
            // An "into" rule is left out when the list already begins with one, as both fill the
            // same field. One that follows a plain rule is entered and so counts as a conflict.
            const bool joins = rule.into && !list.empty() && list.front()->into;
            if (!joins)
                list.push_back(&rule);
        }
    }
    for (const auto &[tag, list] : writers) {
        // The list is in the order of the profile, so the message falls on the second rule's line
        // and names the first.
        if (list.size() > 1)
            fail(*list[1],
                 "field " + tag + " is written by " + ruleName(*list[0])
                     + " already; MARC 21 gives a record one " + tag
                     + ": give this rule another tag (or both \"into\" to fill one field)");
        // With "24 245" and "* =", a record holding ISIS fields 24 and 245 would get two 245
        // fields, unless 245 has a rule of its own. The message goes to whichever of the two rules
        // stands later in the profile.
        if (keepsTags && !ruled.count(std::stoi(tag)))
            fail(
                *std::max(list[0], keepsTags,
                          [](const FieldRule *a, const FieldRule *b) { return a->line < b->line; }),
                "field " + tag + " is written by " + ruleName(*list[0]) + " and, from ISIS field "
                    + std::to_string(std::stoi(tag)) + ", by " + ruleName(*keepsTags)
                    + "; MARC 21 gives a record one " + tag + ": give ISIS field "
                    + std::to_string(std::stoi(tag)) + " a rule of its own");
    }
    // A record has one main entry: the first of these rules whose field it has gives it, the
    // others then write their REST-TAG, which must be no 1XX.
    bool first = true;
    for (const FieldRule &rule : profile.rules) {
        if (rule.drop || rule.firstTag.empty() || rule.firstTag[0] != '1')
            continue;
        // After "16 100/700", a rule "17 110" has 110 as its rest tag as well and is refused; the
        // message proposes 110/710, the leading 1 replaced by 7. A rule without a numbered field
        // is held to this wherever it stands.
        if ((!first || rule.isisTag < 0) && rule.restTag[0] == '1')
            fail(rule,
                 "a record has one main entry (1XX), and " + ruleName(rule)
                     + " would lose its field when another rule gives it: name the added "
                       "entry for that case ("
                     + (rule.isisTag < 0 ? std::string("*") : std::to_string(rule.isisTag)) + " "
                     + rule.firstTag + "/7" + rule.firstTag.substr(1) + ")");
        // Only a rule for a numbered field uses up the first place, so a "*" rule before it does
        // not make it count as a later one.
        first = first && rule.isisTag < 0;
    }
}

// The profile file's text. A FIFO, a device or a folder is refused before anything is read
// (opened without waiting for a writer), and so is a file larger than a profile can sensibly
// be, whose reading would take the memory of the run.
std::string readProfileFile(const std::string &path)
{
    constexpr off_t kMostBytes = 4 * 1024 * 1024;
    // Returns the error and leaves the throw to the caller, so each place that gives up shows it.
    // The message text is made from errno before the descriptor is closed.
    const auto cannotRead = [&path](const std::string &why) {
        return ProfileError("cannot read the profile \"" + path + "\": " + why
                            + " (the built-in profiles are cds, lilacs, marc and none)");
    };
    // O_NONBLOCK lets the open of a FIFO return at once, so its kind can be reported below.
    // O_CLOEXEC keeps the descriptor out of programs that the process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw cannotRead(std::strerror(errno));
    // Closes the descriptor on each way out of the function, the throws below included. It is made
    // only after open has succeeded.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat st
    {
    };
    // Asks about the open descriptor and not the path, so the kind checked is that of the very
    // file that is read, even when the path is given to another file meanwhile.
    if (::fstat(fd, &st) != 0)
        throw cannotRead(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw cannotRead("it is a folder");
    if (!S_ISREG(st.st_mode))
        throw cannotRead(std::string("it is ")
                         + (S_ISFIFO(st.st_mode)      ? "a FIFO"
                                : S_ISCHR(st.st_mode) ? "a character device"
                                : S_ISBLK(st.st_mode) ? "a block device"
                                                      : "not a regular file")
                         + ", and a profile is a text file");
    const std::string tooLarge = "it is larger than 4 MiB, which no profile needs";
    // Refuses a large file before the buffer is allocated; the test after the reading catches one
    // that has grown since.
    if (st.st_size > kMostBytes)
        throw cannotRead(tooLarge);
    // Read to its end, which may have moved since: never more than the limit.
    std::string text(std::size_t(kMostBytes) + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        // read may give fewer bytes than asked for, so size collects them and only an answer of 0
        // means the end of the file.
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        // A signal came before any byte was read; nothing is lost and the same read is tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw cannotRead(std::strerror(errno));
        if (got == 0)
            break;
        size += std::size_t(got);
    }
    // The buffer is one byte larger than the limit, so a file that is too long shows itself by
    // filling it, without being read further.
    if (size > std::size_t(kMostBytes))
        throw cannotRead(tooLarge);
    // Cuts off the zero bytes the buffer was filled with; checkLineText would otherwise report
    // them as control characters.
    text.resize(size);
    return text;
}

} // namespace

// Tells whether the profile gives a leader cell a fixed character, by a "leader" line or by the
// constant of a "set leader" rule. Conditions are not looked at, so a constant written only for
// some records counts as well.
bool profileSetsLeaderCell(const Profile &profile, int position)
{
    if (profile.leaderCells.count(position))
        return true;
    return std::any_of(profile.leaderPositions.begin(), profile.leaderPositions.end(),
                       [&](const PositionRule &rule) {
                           // A source tag below 0 marks a rule with a constant. With "nam" at 05
                           // the cells are 5, 6 and 7, as 7 < 5 + 3 and 8 is not.
                           return rule.from.tag < 0 && position >= rule.position
                               && position < rule.position + int(rule.constant.size());
                       });
}

// The first faulty line ends the reading with an exception, so a caller gets either a whole,
// checked profile or none. source serves only for the messages.
Profile parseProfile(const std::string &text, const std::string &source)
{
    Profile profile;
    int line = 0;
    // A byte order mark is how some editors begin a UTF-8 file: it is no part of the text.
    std::size_t from = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (from < text.size()) {
        // Lines end in LF, CR LF or CR alone.
        std::size_t end = text.find_first_of("\r\n", from);
        // The last line may have no line end.
        if (end == std::string::npos)
            end = text.size();
        // In a last line without an end, end equals the size: compare is allowed there and sees
        // empty text, next lies one past the size, and the loop stops.
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        // Blank lines and comments count too, so the number in a message is the one an editor
        // shows.
        ++line;
        try {
            const std::string lineText = text.substr(from, end - from);
            // Runs on the raw line before it is split, so comments must be clean UTF-8 as well.
            checkLineText(lineText);
            const std::vector<Token> tokens = tokensOf(lineText);
            if (!tokens.empty())
                readLine(profile, tokens, line);
        } catch (const LineError &e) {
            throw ProfileError(source + " line " + std::to_string(line) + ": " + e.message);
        } catch (const std::out_of_range &) {
            // std::stoi throws std::out_of_range for digits beyond an int; caught here, it gets
            // the source and line that the other errors have.
            throw ProfileError(source + " line " + std::to_string(line)
                               + ": a number is too large");
        }
        from = next;
    }
    checkTargets(profile, source);
    checkReferences(profile, source);
    return profile;
}

// Splits a line with the parser's own tokenizer, so a caller sees the same words the parser would.
// Offsets take in the quotes: in 044 "x y" the second word has the text x y, begins at 4 and ends
// at 9. An error carries no line number.
std::vector<ProfileWord> profileLineWords(const std::string &line)
{
    try {
        std::vector<ProfileWord> words;
        for (const Token &t : tokensOf(line))
            words.push_back({t.text, t.begin, t.end});
        return words;
    } catch (const LineError &e) {
        throw ProfileError(e.message);
    }
}

std::vector<std::string> builtInProfileNames()
{
    std::vector<std::string> names;
    for (const BuiltInProfile &p : kBuiltInProfiles)
        names.push_back(p.name);
    return names;
}

// An unknown name gives empty text, which loadProfile takes to mean that the name is a path.
std::string builtInProfileText(const std::string &name)
{
    for (const BuiltInProfile &p : kBuiltInProfiles)
        if (name == p.name)
            return p.text;
    return {};
}

// Built-in names come before files: a file called "marc" in the current folder is reached only by
// another spelling of its path, such as ./marc. An empty name selects "none".
Profile loadProfile(const std::string &nameOrPath)
{
    const std::string name = nameOrPath.empty() ? "none" : nameOrPath;
    const std::string builtIn = builtInProfileText(name);
    if (!builtIn.empty())
        return parseProfile(builtIn, name + ".profile");
    return parseProfile(readProfileFile(name), name);
}

// Reads single tags and ranges, as "090-099,942", into a sorted list without duplicates. Empty
// text is the answer on success, otherwise the reason; tags is assigned only at the end, so a
// failure leaves the caller's list as it was.
std::string readLocalTags(const std::string &text, std::vector<int> &tags)
{
    std::set<int> all;
    std::size_t from = 0;
    for (;;) {
        // The minimum turns npos into the end of the text, so the last part is handled like the
        // others. A comma at the end leaves an empty part, which fails the test for three digits.
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string part = text.substr(from, comma - from);
        const std::size_t dash = part.find('-');
        const std::string low = part.substr(0, dash);
        // A part without a dash is a range of one tag. With two dashes the second half is too long
        // and is refused.
        const std::string high = dash == std::string::npos ? low : part.substr(dash + 1);
        if (low.size() != 3 || high.size() != 3 || !allDigits(low) || !allDigits(high))
            return "\"" + text + "\" is no range of local tags (900-949, or 090-099,900-999)";
        const int first = std::stoi(low), last = std::stoi(high);
        if (first > last)
            return "\"" + part + "\" ends before it begins";
        for (int tag = first; tag <= last; ++tag) {
            // Whole-number division keeps the tens: 090 to 099 give 9, 590 to 599 give 59 and 690
            // to 699 give 69. Each tag of a range is tested, so 899-901 is refused at 899.
            const bool local = tag >= 900 || tag / 10 == 9 || tag / 10 == 59 || tag / 10 == 69;
            if (!local)
                return "\"" + part + "\" holds " + threeDigits(tag)
                    + ", which is no local field of MARC 21 (09X, 59X, 69X, 9XX)";
            all.insert(tag);
        }
        if (comma == text.size())
            break;
        from = comma + 1;
    }
    tags.assign(all.begin(), all.end());
    return {};
}

// Gives each ISIS tag from 0 to 999 the local MARC tag for a field that no rule maps; tags with an
// unconditional rule keep an empty entry. withoutRules ignores the rules when deciding which tags
// need an entry, but what the rules write still counts as taken.
std::vector<std::string> localTagTable(const Profile &profile, bool withoutRules)
{
    std::vector<std::string> table(1000);
    std::vector<int> range = profile.localTags;
    // What the profile writes is not free; a control field a rule gives may move to 90X when
    // it is no valid one. By default, neither are the tags library systems keep for their
    // own: 942 (item type), 952 (holdings), 999 (their record numbers).
    std::set<int> written;
    // An empty list means that the profile names no local tags. The three reserved tags apply only
    // to this default range; a profile that lists 942 itself can have it used.
    if (range.empty()) {
        for (int tag = 900; tag <= 999; ++tag)
            range.push_back(tag);
        written = {942, 952, 999};
    }
    std::vector<bool> ruled(1000, false);
    for (const FieldRule &rule : profile.rules) {
        // A rule with conditions may leave its field without one.
        if (rule.isisTag == -1 && rule.conditions.empty() && !withoutRules)
            return table; // "*": no field is without a rule
        if (rule.isisTag >= 0 && rule.isisTag < 1000 && rule.conditions.empty() && !withoutRules)
            ruled[std::size_t(rule.isisTag)] = true;
        if (rule.drop)
            continue;
        for (const std::string &tag : {rule.firstTag, rule.restTag}) {
            // With "=" the tag written is the rule's own ISIS number.
            const int n = tag == "=" ? rule.isisTag : std::stoi(tag);
            written.insert(n);
            // A rule that writes 008 thus takes both 8 and 908.
            if (n < 10)
                written.insert(900 + n);
        }
    }
    std::vector<bool> isFree(range.size());
    std::vector<std::string> names(range.size()); // written once each, not once a tag
    for (std::size_t k = 0; k < range.size(); ++k) {
        // isFree and names run parallel to range, so one index k serves all three.
        isFree[k] = !written.count(range[k]);
        names[k] = threeDigits(range[k]);
    }
    // This must come before the loop below, whose search for a free tag would never end without
    // one. Nothing is wrong when each field has a rule; the table then stays empty.
    if (std::find(isFree.begin(), isFree.end(), true) == isFree.end()) {
        // Entry 0 is left out, because isisTagOf refuses 0 and no rule could ever cover it.
        const bool anyUnruled = std::find(ruled.begin() + 1, ruled.end(), false) != ruled.end();
        if (!anyUnruled || withoutRules)
            return table;
        throw ProfileError("the profile " + (profile.name.empty() ? "" : profile.name + " ")
                           + "writes every local tag from " + threeDigits(range.front()) + " to "
                           + threeDigits(range.back())
                           + " itself, and keeps the fields it has no rule for: name other "
                             "local tags for them (local-tags, --local-tags) or drop them "
                             "(unmapped drop)");
    }
    for (int isis = 0; isis < 1000; ++isis) {
        if (ruled[std::size_t(isis)])
            continue;
        // Prefers the first local tag with the same last two digits: 245 goes to 945 in the
        // default range. Where there is none, the remainder picks a place: with 900 to 949, field
        // 70 gets index 70 % 50 = 20, which is 920.
        const auto same = std::find_if(range.begin(), range.end(),
                                       [&](int tag) { return tag % 100 == isis % 100; });
        std::size_t k = same != range.end() ? std::size_t(same - range.begin())
                                            : std::size_t(isis % 100) % range.size();
        // Moves on to the next free tag, from the end of the range back to its start: in the
        // default range 142 aims at the reserved 942 and gets 943 if that is free. Several ISIS
        // tags may share one local tag, as 245 and 345 do.
        while (!isFree[k])
            k = (k + 1) % range.size();
        table[std::size_t(isis)] = names[k];
    }
    return table;
}
