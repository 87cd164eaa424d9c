/*
 * Sorts one text value into the shapes it fits, returned as a set of bits in which several may be
 * on at once. shapesOf is the way in: it trims the text, counts its digits once, and uses that
 * count, the length and the first character to decide which of the finer tests are worth running.
 * The tests keep no state between calls apart from constant word tables, two of them built on the
 * first call that needs them. Order matters in shapesOf, because some shapes rule out others: a
 * date is not also a year, and a valid ISBN is not also a personal identifier.
 */
#include "records/proposal/ValueShapes.h"

#include "records/mapping/MappingText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares bytes directly instead of calling std::isdigit, which depends on the locale and is
// undefined for the negative char values that UTF-8 bytes may have.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII letters and every byte of a character beyond ASCII.
bool isLetter(char c)
{
    return isAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
}

// Only s is lowered, so prefix must be given in small letters; a capital in it would never match.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (lowerCode(s[k]) != prefix[k])
            return false;
    return true;
}

int digitCount(std::string_view s)
{
    return int(std::count_if(s.begin(), s.end(), isDigit));
}

// The year of four digits at p, not part of a longer number.
int yearAt(std::string_view s, std::size_t at)
{
    // A digit on either side means the four belong to a longer number: in "12345" neither 1234 nor
    // 2345 is taken.
    if (at + 4 > s.size() || (at > 0 && isDigit(s[at - 1]))
        || (at + 4 < s.size() && isDigit(s[at + 4])))
        return 0;
    int year = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        if (!isDigit(s[k]))
            return 0;
        year = year * 10 + (s[k] - '0');
    }
    // Zero stands for "no year", so a number outside the range, such as 1200, reads the same as
    // text without digits.
    return year >= 1400 && year <= 2099 ? year : 0;
}

// Accepts eight digits in a row, year first with - or /, and year last with /, - or a point. Each
// layout checks the size before indexing, and both separators must be the same, so "1985-12/31" is
// refused.
bool isDate(std::string_view s)
{
    const auto digits = [&](std::size_t from, std::size_t n) {
        for (std::size_t k = from; k < from + n; ++k)
            if (k >= s.size() || !isDigit(s[k]))
                return false;
        return true;
    };
    // Called only on stretches that digits() has already accepted, so std::stoi has a number to
    // read and does not throw.
    const auto number = [&](std::size_t from, std::size_t n) {
        return std::stoi(std::string(s.substr(from, n)));
    };
    // Normalised dates of ISIS databases write an unknown day or month as 00 (20090000).
    const auto valid = [](int year, int month, int day) {
        // An unknown month forces an unknown day: 20090000 and 20090200 pass, 20090015 does not.
        // Days are held to 31 whatever the month.
        return year >= 1400 && year <= 2099 && month >= 0 && month <= 12 && day >= 0 && day <= 31
            && (month > 0 || day == 0);
    };
    if (s.size() == 8 && digits(0, 8))
        return valid(number(0, 4), number(4, 2), number(6, 2));
    if (s.size() == 10 && digits(0, 4) && (s[4] == '-' || s[4] == '/') && digits(5, 2)
        && s[7] == s[4] && digits(8, 2))
        return valid(number(0, 4), number(5, 2), number(8, 2));
    // With the year last, either order of day and month will do. "12/31/1985" fails as day 12 of
    // month 31, then passes as month 12, day 31.
    if (s.size() == 10 && digits(0, 2) && (s[2] == '/' || s[2] == '-' || s[2] == '.')
        && digits(3, 2) && s[5] == s[2] && digits(6, 4))
        return valid(number(6, 4), number(3, 2), number(0, 2))
            || valid(number(6, 4), number(0, 2), number(3, 2));
    return false;
}

// The digits (and X) of an identifier standing in the text after its label: "ISBN
// 92-3-101234-5 (pbk.)" → "9231012345". Stops at the first character that is none of
// digits, X, hyphens and blanks between digits.
std::string identifierDigits(std::string_view s)
{
    std::size_t at = 0;
    // Whatever stands before the first digit is skipped without being looked at, so a caller that
    // cares about the label must test it itself, as shapesOf does.
    while (at < s.size() && !isDigit(s[at]))
        ++at;
    std::string out;
    for (; at < s.size(); ++at) {
        const char c = s[at];
        // X counts only after a digit, since it can be a check character but never the start. A
        // hyphen or blank is dropped only when a digit or X follows, so "0378-5955 (print)" gives
        // "03785955" and stops at the blank before the bracket.
        if (isDigit(c) || ((c == 'X' || c == 'x') && !out.empty()))
            out += char(c == 'x' ? 'X' : c);
        else if ((c == '-' || c == ' ') && !out.empty() && at + 1 < s.size()
                 && (isDigit(s[at + 1]) || s[at + 1] == 'X' || s[at + 1] == 'x'))
            continue;
        else
            break;
        // An X ends the identifier. The string cannot be empty here, because only the branch that
        // appends reaches this line, and the first character appended is a digit.
        if (out.back() == 'X')
            break;
    }
    // Digits that go on after a colon, a point or a slash are a time or a longer number
    // ("20151215 01:08:31"), not an identifier.
    if (at + 1 < s.size() && (s[at] == ':' || s[at] == '.' || s[at] == '/') && isDigit(s[at + 1]))
        return {};
    return out;
}

// Expects the output of identifierDigits: digits and capital X, with no hyphens. Any length other
// than 10 or 13 fails.
bool isbnDigitsHold(const std::string &d)
{
    if (d.size() == 10) {
        int sum = 0;
        for (int k = 0; k < 10; ++k) {
            // X is worth 10 and is allowed in the last place only; elsewhere it becomes -1 and the
            // whole number is refused.
            const int v = d[k] == 'X' ? (k == 9 ? 10 : -1) : d[k] - '0';
            if (v < 0)
                return false;
            // Weights run from 10 down to 1 and the sum must divide by 11. For 0306406152 it is
            // 27+42+24+24+3+10+2 = 132, which is 12 times 11.
            sum += v * (10 - k);
        }
        return sum % 11 == 0;
    }
    if (d.size() == 13 && (d.compare(0, 3, "978") == 0 || d.compare(0, 3, "979") == 0)) {
        int sum = 0;
        for (int k = 0; k < 13; ++k) {
            if (!isDigit(d[k]))
                return false;
            // Weights alternate 1 and 3 from the left, and the check digit is part of the sum,
            // which must end in 0. For 9780306406157 it is 100.
            sum += (d[k] - '0') * (k % 2 == 0 ? 1 : 3);
        }
        return sum % 10 == 0;
    }
    return false;
}

// The first seven digits are weighted 8 down to 2 and the eighth character is compared with the
// check worked out from them. For 03785955 the sum is 160, 160 % 11 is 6, and 11 - 6 gives the
// final 5.
bool issnDigitsHold(const std::string &d)
{
    if (d.size() != 8)
        return false;
    int sum = 0;
    for (int k = 0; k < 7; ++k) {
        if (!isDigit(d[k]))
            return false;
        sum += (d[k] - '0') * (8 - k);
    }
    // The outer remainder turns 11, which comes up when the sum divides by 11, into 0. A check of
    // 10 is written X.
    const int check = (11 - sum % 11) % 11;
    return d[7] == (check == 10 ? 'X' : char('0' + check));
}

bool isUrl(std::string_view s)
{
    return startsWithNoCase(s, "http://") || startsWithNoCase(s, "https://")
        || startsWithNoCase(s, "ftp://") || startsWithNoCase(s, "www.");
}

bool isEmail(std::string_view s)
{
    const std::size_t at = s.find('@');
    if (at == std::string_view::npos || at == 0 || s.find(' ') != std::string_view::npos)
        return false;
    const std::string_view host = s.substr(at + 1);
    const std::size_t dot = host.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 2 <= host.size()
        && host.find('@') == std::string_view::npos;
}

// "Surname, Forename": one comma after a word of letters, letters (and blanks, points,
// hyphens, apostrophes) on both sides, no digits, at most six words.
bool isPersonalName(std::string_view s)
{
    const std::size_t comma = s.find(',');
    // A second comma refuses the text, which keeps out lists such as "Soils, Water, Climate".
    if (comma == std::string_view::npos || comma == 0 || s.find(',', comma + 1) != s.npos)
        return false;
    const std::string_view surname = trimmed(s.substr(0, comma));
    const std::string_view forename = trimmed(s.substr(comma + 1));
    if (surname.empty() || forename.empty() || !isLetter(surname.front())
        || !isLetter(forename.front()))
        return false;
    // Words are counted as blanks plus one, so two blanks in a row count as an extra word. "García
    // Márquez, Gabriel" has two blanks and counts three.
    int words = 1;
    for (char c : s) {
        if (c == ' ')
            ++words;
        else if (!isLetter(c) && c != '.' && c != '-' && c != '\'' && c != ',')
            return false;
    }
    return words <= 6;
}

bool isCorporateName(std::string_view s)
{
    // Mostly stems, so that one entry covers several endings and languages: "universi" finds both
    // "University" and "Universidad". Entries must be in small letters, because only the text is
    // lowered, and at least two bytes long, because the tables below read the second byte.
    static const std::string_view kWords[] = {
        "universi", "institut",  "ministr",  "ministe",    "organi",       "associa",
        "council",  "committee", "comit",    "society",    "sociedad",     "societe",
        "société",  "bank",      "banco",    "library",    "bibliotec",    "biblioth",
        "center",   "centre",    "centro",   "department", "departamento", "commission",
        "comisi",   "agency",    "agencia",  "foundation", "fundaci",      "unesco",
        "fao",      "oms",       "who",      "unicef",     "office",       "oficina",
        "national", "nacional",  "federa",   "union",      "unión",        "academ",
        "college",  "school",    "escuela",  "colegio",    "corporation",  "company",
        "press",    "editorial", "editora",  "gobierno",   "government",   "secretar",
        "consejo",  "conselho",  "servicio", "service",    "program",      "laborator"};
    // The words by their first byte, so that one pass over the text tries at each place
    // only the words that can begin there: every field of a large export is looked at.
    static const std::array<std::vector<std::string_view>, 256> kByFirst = [] {
        std::array<std::vector<std::string_view>, 256> table;
        for (const std::string_view word : kWords)
            table[static_cast<unsigned char>(word.front())].push_back(word);
        return table;
    }();
    // The first two bytes of the words: most places of a text begin none of them.
    static const std::vector<bool> kPairs = [] {
        std::vector<bool> pairs(65536);
        for (const std::string_view word : kWords)
            pairs[static_cast<unsigned char>(word[0]) << 8 | static_cast<unsigned char>(word[1])] =
                true;
        return pairs;
    }();
    // Very short or long texts, and those with more than half their bytes digits, are refused
    // before the scan. The scan itself stops three bytes before the end, which also keeps the read
    // of the second byte in range.
    if (s.size() < 3 || s.size() > 200 || digitCount(s) * 2 > int(s.size()))
        return false;
    // The words begin a word of the text ("Ministerio", "Comité"), never its middle; the
    // text is compared in small letters.
    for (std::size_t at = 0; at + 3 <= s.size(); ++at) {
        // Skips places inside a word, so "Eurobank" does not match "bank".
        if (at > 0 && isLetter(s[at - 1]))
            continue;
        const auto first = static_cast<unsigned char>(lowerCode(s[at]));
        const auto second = static_cast<unsigned char>(lowerCode(s[at + 1]));
        // The two bytes form one index, first times 256 plus second, the same sum used to fill the
        // table, whose 65536 entries cover every pair.
        if (!kPairs[first << 8 | second])
            continue;
        for (const std::string_view word : kByFirst[first]) {
            // The first byte is settled by the choice of list and the second is compared here,
            // which is why the comparison below begins at the third.
            if (at + word.size() > s.size() || char(second) != word[1])
                continue;
            // By hand: a call of memcmp for a few bytes costs more than the comparison.
            std::size_t same = 2;
            while (same < word.size() && lowerCode(s[at + same]) == word[same])
                ++same;
            // Three-byte entries also need a word end after them: "WHO 2009" matches "who", while
            // "Whole" does not.
            if (same < word.size())
                continue;
            // Acronyms match as a whole word only.
            if (word.size() > 3 || at + word.size() == s.size() || !isLetter(s[at + word.size()]))
                return true;
        }
    }
    return false;
}

// "<Soils><Erosion>" or "<Soils> <Erosion>": the whole text terms in angle brackets.
bool isKeywordList(std::string_view s)
{
    if (s.size() < 3 || s.front() != '<' || s.back() != '>')
        return false;
    int terms = 0;
    for (std::size_t at = 0; at < s.size();) {
        while (at < s.size() && s[at] == ' ')
            ++at;
        if (at == s.size())
            break;
        // Anything but blanks between the terms refuses the whole text, so "<Soils> and <Erosion>"
        // is not a list. An empty term "<>" refuses it too.
        if (s[at] != '<')
            return false;
        const std::size_t end = s.find('>', at);
        if (end == std::string_view::npos || end == at + 1)
            return false;
        ++terms;
        at = end + 1;
    }
    return terms >= 1;
}

// "<The> Controlled climate", "<La> casa".
bool hasLeadingMarkup(std::string_view s)
{
    if (s.size() < 5 || s.front() != '<')
        return false;
    // The brackets may hold one to five bytes, enough for an article, and text must follow that is
    // not another bracketed term. In "<The> Controlled climate" the closing bracket is at 4.
    const std::size_t end = s.find('>');
    return end != std::string_view::npos && end > 1 && end <= 6 && end + 1 < s.size()
        && s[end + 1] != '<';
}

bool isPageCount(std::string_view s)
{
    // "245 p.", "xii, 245 p.", "245 pages", "245 h.", "p. 12-30", "pp. 12-30", "12-30 p."
    if (s.size() > 60)
        return false;
    // A page mark in front needs a digit somewhere after it, or any text beginning with "p." would
    // pass.
    if ((startsWithNoCase(s, "p.") || startsWithNoCase(s, "pp.") || startsWithNoCase(s, "p "))
        && digitCount(s) > 0)
        return true;
    for (std::size_t at = 0; at < s.size(); ++at) {
        if (!isDigit(s[at]))
            continue;
        // Takes a number or range in one piece, then looks past the blanks for a unit. In "xii,
        // 245 p." the run is "245" and what remains is "p.".
        std::size_t end = at;
        while (end < s.size() && (isDigit(s[end]) || s[end] == '-'))
            ++end;
        std::string_view rest = s.substr(end);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        // A bare "p" counts only when it ends the text: "245 p" passes, "245 plants" does not.
        if (startsWithNoCase(rest, "p.") || startsWithNoCase(rest, "pp")
            || startsWithNoCase(rest, "pag") || startsWithNoCase(rest, "pág")
            || startsWithNoCase(rest, "h.") || startsWithNoCase(rest, "f.")
            || startsWithNoCase(rest, "leaves") || (rest.size() == 1 && lowerCode(rest[0]) == 'p'))
            return true;
        // The loop's own step then passes the character after the run, which is known not to be a
        // digit, so no number is missed.
        at = end;
    }
    return false;
}

bool isPlacePublisher(std::string_view s)
{
    // The colon must have a blank on each side, as in catalogue punctuation, so times and links do
    // not match. In "Paris : Unesco" it is found at 5 and the publisher begins at 8.
    const std::size_t colon = s.find(" : ");
    if (colon == std::string_view::npos || colon == 0 || colon + 3 >= s.size())
        return false;
    const std::string_view place = trimmed(s.substr(0, colon));
    return !place.empty() && isLetter(place.front()) && digitCount(place) == 0 && place.size() <= 40
        && isLetter(s[colon + 3]);
}

bool isPhone(std::string_view s)
{
    // Seven digits are enough only when the text begins with + or a bracket; otherwise the last
    // test asks for eight, so "555-1234" is refused. Points are counted apart from the other
    // separators because a single one does not make a phone number.
    const int digits = digitCount(s);
    if (digits < 7 || digits > 15)
        return false;
    bool separated = false;
    int points = 0;
    for (char c : s) {
        if (c == ' ' || c == '-' || c == '(' || c == ')' || c == '+')
            separated = true;
        else if (c == '.')
            ++points;
        else if (!isDigit(c))
            return false;
    }
    // "20220110171337.0", a time stamp, has one point; "91.555.12.34" several.
    separated = separated || points >= 2;
    // A date or an ISBN is not a phone number; one of digits alone may be anything.
    return separated && (s.front() == '+' || s.front() == '(' || digits >= 8) && !isDate(s)
        && !isValidIsbn(s) && !isValidIssn(s);
}

// Recognises three layouts by their punctuation: groups of 3, 2 and 4 digits, a long number with
// points or a hyphen and a check part, and eight digits with one letter. A plain number never
// qualifies, as nothing sets it apart from a control number.
bool isPersonalId(std::string_view s)
{
    if (s.size() < 7 || s.size() > 16)
        return false;
    // 123-45-6789
    if (s.size() == 11 && s[3] == '-' && s[6] == '-' && digitCount(s) == 9)
        return true;
    // 12.345.678-9, 12.345.678, 12345678-K, 12345678Z, 123.456.789-09
    std::size_t digits = 0, dots = 0;
    std::size_t k = 0;
    // Counts leading digits and points separately and leaves k at the first other character, where
    // the check part begins.
    for (; k < s.size() && (isDigit(s[k]) || s[k] == '.'); ++k)
        (s[k] == '.' ? dots : digits)++;
    if (digits < 7 || digits > 11)
        return false;
    std::string_view rest = s.substr(k);
    // With nothing after the number, the points must vouch for it: "12.345.678" passes, "12345678"
    // does not.
    if (rest.empty())
        return dots >= 2;
    if (rest.front() == '-')
        rest.remove_prefix(1);
    // A check part of one or two digits or K needs two points or a hyphen before it, so
    // "12345678-K" passes and "12345678K" does not. Any other single letter needs exactly eight
    // digits without points, as in "12345678Z". s[k] still reads the hyphen that rest has dropped.
    return rest.size() >= 1 && rest.size() <= 2
            && std::all_of(rest.begin(), rest.end(),
                           [](char c) { return isDigit(c) || c == 'K' || c == 'k'; })
        ? (dots >= 2 || s[k] == '-')
        : (rest.size() == 1 && isAsciiLetter(rest.front()) && dots == 0 && digits == 8);
}

} // namespace

const char *shapeName(Shape shape)
{
    switch (shape) {
    case Shape::Year:
        return "year";
    case Shape::Date:
        return "date";
    case Shape::Isbn:
        return "ISBN";
    case Shape::Issn:
        return "ISSN";
    case Shape::Url:
        return "URL";
    case Shape::Email:
        return "e-mail address";
    case Shape::LanguageCode:
        return "language code";
    case Shape::PersonalName:
        return "\"Surname, Forename\"";
    case Shape::CorporateName:
        return "corporate name";
    case Shape::KeywordList:
        return "<...> keywords";
    case Shape::LeadingMarkup:
        return "markup <The>";
    case Shape::PageCount:
        return "page count";
    case Shape::PlacePublisher:
        return "place : publisher";
    case Shape::Phone:
        return "phone number";
    case Shape::PersonalId:
        return "personal identifier";
    case Shape::Number:
        return "number";
    case Shape::CountryCode:
        return "country code";
    case Shape::Illustrations:
        return "illustrations";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers
    // that check enum switches can warn when a new shape has no name here.
    return "";
}

// A candidate that fails does not end the search: "p. 1200, 1985" passes over 1200, which is out
// of range, and gives 1985.
int yearIn(std::string_view text)
{
    for (std::size_t at = 0; at + 4 <= text.size(); ++at)
        if (isDigit(text[at]))
            if (const int year = yearAt(text, at))
                return year;
    return 0;
}

// Text before the first digit and after the number is ignored, so "ISBN 0-306-40615-2 (pbk.)"
// holds. The word ISBN itself is not required.
bool isValidIsbn(std::string_view text)
{
    return isbnDigitsHold(identifierDigits(text));
}

bool isValidIssn(std::string_view text)
{
    return issnDigitsHold(identifierDigits(text));
}

bool isLanguageCode(std::string_view text)
{
    static constexpr std::string_view kCodes[] = {
        // MARC 21
        "eng", "spa", "por", "fre", "ger", "ita", "dut", "rus", "chi", "jpn", "ara", "lat", "cat",
        "glg", "eus", "baq", "swe", "dan", "nor", "fin", "pol", "cze", "hun", "rum", "gre", "tur",
        "heb", "hin", "kor", "ukr", "mul", "und", "zxx", "afr", "amh", "que", "grn", "ben", "per",
        "urd", "vie", "tha", "ind", "may", "swa", "slo", "slv", "hrv", "srp", "bul", "est", "lav",
        "lit", "ice", "gle", "wel", "epo",
        // ISO 639-1
        "en", "es", "pt", "fr", "de", "it", "nl", "ru", "zh", "ja", "ar", "la", "ca", "gl", "eu",
        "sv", "da", "no", "fi", "pl", "cs", "hu", "ro", "el", "tr", "he", "hi", "ko", "uk", "qu",
        "gn", "bn", "fa", "ur", "vi", "th", "id", "ms", "sw", "sk", "sl", "hr", "sr", "bg", "et",
        "lv", "lt", "is", "ga", "cy", "eo", "af", "am",
        // ISO 639-2/B forms not already above
        "fra", "deu", "nld", "zho", "ces", "ron", "ell", "fas", "slk", "isl", "cym"};
    // Limits the text to the size of the buffer below. The caller must trim it first, as a blank
    // is not a letter and refuses the code.
    if (text.size() < 2 || text.size() > 3)
        return false;
    char buffer[3];
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (!isAsciiLetter(text[k]))
            return false;
        // Lowered before the comparison, so "ENG" and "eng" are the same code.
        buffer[k] = lowerCode(text[k]);
    }
    const std::string_view code(buffer, text.size());
    return std::any_of(std::begin(kCodes), std::end(kCodes),
                       [&](std::string_view known) { return code == known; });
}

namespace {

// "il.", "tab", "ilus, graf", "maps; tables": each word one of illustrations, in English,
// Spanish, Portuguese or French, with or without its point.
bool isIllustrations(std::string_view s)
{
    static constexpr std::string_view kWords[] = {
        "il",       "ill",      "illus",    "ilus", "ilust",         "tab",        "tabl",
        "tables",   "tablas",   "tabelas",  "graf", "gráf",          "graph",      "graphs",
        "gráficos", "graficos", "fig",      "figs", "figures",       "figuras",    "map",
        "maps",     "mapas",    "cartes",   "fot",  "fotos",         "photos",     "col",
        "diagr",    "diagrs",   "diagrams", "port", "ports",         "facsim",     "lám",
        "lam",      "plates",   "charts",   "retr", "ilustraciones", "ilustrações"};
    int words = 0;
    std::size_t at = 0;
    // Each turn skips separators, cuts out one word and looks it up; a single unknown word refuses
    // the text. "ilus, graf" passes, "ilus, suelo" does not.
    while (at < s.size()) {
        while (at < s.size()
               && (s[at] == ' ' || s[at] == ',' || s[at] == ';' || s[at] == '.' || s[at] == ':'))
            ++at;
        std::size_t end = at;
        while (end < s.size() && s[end] != ' ' && s[end] != ',' && s[end] != ';' && s[end] != '.'
               && s[end] != ':')
            ++end;
        // An empty word means the separators ran to the end of the text, as after the point of
        // "il.".
        if (end == at)
            break;
        // No word of the list is longer than this; the text is at most 40 bytes.
        char buffer[40];
        if (end - at > sizeof buffer)
            return false;
        for (std::size_t k = at; k < end; ++k)
            buffer[k - at] = lowerCode(s[k]);
        const std::string_view word(buffer, end - at);
        if (std::none_of(std::begin(kWords), std::end(kWords),
                         [&](std::string_view known) { return word == known; }))
            return false;
        ++words;
        at = end;
    }
    // A text of separators alone has no words and is not a match.
    return words > 0;
}

} // namespace

bool isCountryCode(std::string_view text)
{
    // The countries catalogues name most: the Americas, Europe, and the larger others.
    static constexpr std::string_view kCodes[] = {
        "AR", "BO", "BR", "CL", "CO", "CR", "CU", "DO", "EC", "SV", "GT", "HT", "HN", "JM", "MX",
        "NI", "PA", "PY", "PE", "PR", "TT", "UY", "VE", "US", "CA", "ES", "PT", "FR", "GB", "DE",
        "IT", "CH", "NL", "BE", "AT", "IE", "DK", "SE", "NO", "FI", "IS", "PL", "CZ", "SK", "HU",
        "RO", "BG", "GR", "TR", "RU", "UA", "IL", "EG", "MA", "DZ", "TN", "ZA", "NG", "KE", "ET",
        "IN", "PK", "BD", "CN", "JP", "KR", "TW", "TH", "VN", "ID", "MY", "PH", "SG", "AU", "NZ",
        "SA", "IR", "IQ", "LB", "JO", "SY", "AO", "MZ", "CV", "GW", "ST", "TL", "GQ", "SN", "CM"};
    // Small letters are refused on purpose of the format: "es" can only be a language code, while
    // "ES" fits both lists.
    if (text.size() != 2 || text[0] < 'A' || text[0] > 'Z' || text[1] < 'A' || text[1] > 'Z')
        return false;
    return std::any_of(std::begin(kCodes), std::end(kCodes),
                       [&](std::string_view known) { return text == known; });
}

ShapeSet shapesOf(std::string_view text)
{
    const std::string_view s = trimmed(text);
    // An empty set is an ordinary result, also given to a text that fits no shape.
    if (s.empty())
        return 0;
    ShapeSet shapes = 0;
    const auto set = [&](Shape shape) { shapes |= shapeBit(shape); };
    const int digits = digitCount(s);
    if (digits == int(s.size()))
        set(Shape::Number);
    // No test in this block can succeed with fewer than four digits, so most texts skip it whole.
    if (digits >= 4) {
        const bool date = isDate(s);
        if (date)
            set(Shape::Date);
        else if (s.size() <= 20 && yearIn(s) != 0 && digits <= 8)
            set(Shape::Year); // "1985", "c1979", "dezembro/2009"
        // Identifiers must start with their label or a digit. Since identifierDigits skips any
        // leading text, "Tel. 0378-5955" would otherwise count as an ISSN.
        const bool labelled = startsWithNoCase(s, "isbn") || startsWithNoCase(s, "issn");
        // A whole date is not an identifier, even where its last digit would check.
        if (digits >= 7 && !date && (labelled || isDigit(s.front()))) {
            if (isValidIsbn(s))
                set(Shape::Isbn);
            else if (isValidIssn(s))
                set(Shape::Issn);
        }
        // An ISBN hyphenated only before its check digit, such as "030640615-2", also has the
        // layout of a personal identifier. The ISBN bit decides, so it must be set before this
        // line; isPhone makes the same check for itself.
        if (isPersonalId(s) && !(shapes & shapeBit(Shape::Isbn)))
            set(Shape::PersonalId);
        else if (isPhone(s))
            set(Shape::Phone);
    }
    if (digits > 0 && isPageCount(s))
        set(Shape::PageCount);
    // The list test comes first, so "<The>" alone is a keyword, and markup is tried only when
    // other text follows.
    if (s.front() == '<') {
        if (isKeywordList(s))
            set(Shape::KeywordList);
        else if (hasLeadingMarkup(s))
            set(Shape::LeadingMarkup);
    }
    if (isUrl(s))
        set(Shape::Url);
    else if (isEmail(s))
        set(Shape::Email);
    if (s.size() <= 3 && isLanguageCode(s))
        set(Shape::LanguageCode);
    if (isCountryCode(s))
        set(Shape::CountryCode);
    // Forty bytes is the bound that the word buffer in isIllustrations relies on. This shape does
    // not exclude others: "graf, maps" also reads as a personal name.
    if (digits == 0 && s.size() <= 40 && isIllustrations(s))
        set(Shape::Illustrations);
    if (digits == 0 && s.size() <= 80 && s.find(',') != std::string_view::npos && isPersonalName(s))
        set(Shape::PersonalName);
    if (!(shapes & (shapeBit(Shape::Url) | shapeBit(Shape::Email))) && s.size() <= 200
        && isCorporateName(s))
        set(Shape::CorporateName);
    // Independent of the test above, so "Paris : Unesco" is both a corporate name and an imprint.
    if (s.size() <= 200 && isPlacePublisher(s))
        set(Shape::PlacePublisher);
    return shapes;
}
