/*
 * Answers questions about MARC 21 codes from constant tables: which language code a text stands
 * for, where a single indicator belongs, and whether a subfield may repeat. The language pairs
 * serve two ways, from two letters to three in marcLanguageCode and by their three-letter side in
 * isMarcLanguageCode. Unknown input gives a neutral answer instead of an error: an empty string,
 * 0, false, or true for a tag whose subfields are not listed. The only state kept between calls is
 * an index of the language pairs, built on the first two-letter lookup that needs it, so calls can
 * come in any order.
 */
#include "records/MarcCodes.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

struct CodePair
{
    // Must be two small ASCII letters: marcLanguageCode computes a table slot from them without
    // checking.
    const char *from;
    // Points at a string literal, so the pointers the lookup table copies from here stay good for
    // the whole run.
    const char *to;
};

// ISO 639-1 two-letter codes and the MARC language codes for the same languages (the
// bibliographic ISO 639-2 codes).
constexpr CodePair kTwoLetterLanguages[] = {
    {"aa", "aar"}, {"ab", "abk"}, {"af", "afr"}, {"ak", "aka"}, {"am", "amh"}, {"ar", "ara"},
    {"an", "arg"}, {"as", "asm"}, {"av", "ava"}, {"ae", "ave"}, {"ay", "aym"}, {"az", "aze"},
    {"ba", "bak"}, {"bm", "bam"}, {"be", "bel"}, {"bn", "ben"}, {"bh", "bih"}, {"bi", "bis"},
    {"bo", "tib"}, {"bs", "bos"}, {"br", "bre"}, {"bg", "bul"}, {"ca", "cat"}, {"cs", "cze"},
    {"ch", "cha"}, {"ce", "che"}, {"cu", "chu"}, {"cv", "chv"}, {"kw", "cor"}, {"co", "cos"},
    {"cr", "cre"}, {"cy", "wel"}, {"da", "dan"}, {"de", "ger"}, {"dv", "div"}, {"dz", "dzo"},
    {"el", "gre"}, {"en", "eng"}, {"eo", "epo"}, {"et", "est"}, {"eu", "baq"}, {"ee", "ewe"},
    {"fo", "fao"}, {"fa", "per"}, {"fj", "fij"}, {"fi", "fin"}, {"fr", "fre"}, {"fy", "fry"},
    {"ff", "ful"}, {"gd", "gla"}, {"ga", "gle"}, {"gl", "glg"}, {"gv", "glv"}, {"gn", "grn"},
    {"gu", "guj"}, {"ht", "hat"}, {"ha", "hau"}, {"he", "heb"}, {"hz", "her"}, {"hi", "hin"},
    {"ho", "hmo"}, {"hr", "hrv"}, {"hu", "hun"}, {"hy", "arm"}, {"ig", "ibo"}, {"io", "ido"},
    {"ii", "iii"}, {"iu", "iku"}, {"ie", "ile"}, {"ia", "ina"}, {"id", "ind"}, {"ik", "ipk"},
    {"is", "ice"}, {"it", "ita"}, {"jv", "jav"}, {"ja", "jpn"}, {"kl", "kal"}, {"kn", "kan"},
    {"ks", "kas"}, {"ka", "geo"}, {"kr", "kau"}, {"kk", "kaz"}, {"km", "khm"}, {"ki", "kik"},
    {"rw", "kin"}, {"ky", "kir"}, {"kv", "kom"}, {"kg", "kon"}, {"ko", "kor"}, {"kj", "kua"},
    {"ku", "kur"}, {"lo", "lao"}, {"la", "lat"}, {"lv", "lav"}, {"li", "lim"}, {"ln", "lin"},
    {"lt", "lit"}, {"lb", "ltz"}, {"lu", "lub"}, {"lg", "lug"}, {"mh", "mah"}, {"ml", "mal"},
    {"mr", "mar"}, {"mk", "mac"}, {"mg", "mlg"}, {"mt", "mlt"}, {"mn", "mon"}, {"mi", "mao"},
    {"ms", "may"}, {"my", "bur"}, {"na", "nau"}, {"nv", "nav"}, {"nr", "nbl"}, {"nd", "nde"},
    {"ng", "ndo"}, {"ne", "nep"}, {"nl", "dut"}, {"nn", "nno"}, {"nb", "nob"}, {"no", "nor"},
    {"ny", "nya"}, {"oc", "oci"}, {"oj", "oji"}, {"or", "ori"}, {"om", "orm"}, {"os", "oss"},
    {"pa", "pan"}, {"pi", "pli"}, {"pl", "pol"}, {"pt", "por"}, {"ps", "pus"}, {"qu", "que"},
    {"rm", "roh"}, {"ro", "rum"}, {"rn", "run"}, {"ru", "rus"}, {"sg", "sag"}, {"sa", "san"},
    {"si", "sin"}, {"sk", "slo"}, {"sl", "slv"}, {"se", "sme"}, {"sm", "smo"}, {"sn", "sna"},
    {"sd", "snd"}, {"so", "som"}, {"st", "sot"}, {"es", "spa"}, {"sq", "alb"}, {"sc", "srd"},
    {"sr", "srp"}, {"ss", "ssw"}, {"su", "sun"}, {"sw", "swa"}, {"sv", "swe"}, {"ty", "tah"},
    {"ta", "tam"}, {"tt", "tat"}, {"te", "tel"}, {"tg", "tgk"}, {"tl", "tgl"}, {"th", "tha"},
    {"ti", "tir"}, {"to", "ton"}, {"tn", "tsn"}, {"ts", "tso"}, {"tk", "tuk"}, {"tr", "tur"},
    {"tw", "twi"}, {"ug", "uig"}, {"uk", "ukr"}, {"ur", "urd"}, {"uz", "uzb"}, {"ve", "ven"},
    {"vi", "vie"}, {"vo", "vol"}, {"wa", "wln"}, {"wo", "wol"}, {"xh", "xho"}, {"yi", "yid"},
    {"yo", "yor"}, {"za", "zha"}, {"zh", "chi"}, {"zu", "zul"},
};

} // namespace

// A three-letter text is checked for its form alone and not looked up, so "XYZ" gives "xyz"; a
// caller that wants a known language asks isMarcLanguageCode as well. Two letters go through the
// table. Any other length gives an empty string, and so does blank padding, as nothing is trimmed.
std::string marcLanguageCode(std::string_view code)
{
    // Plain ASCII ranges keep the result independent of the locale; bytes of accented letters pass
    // through unchanged and then fail the letter test.
    const auto small = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    if (code.size() == 3) {
        std::string lower {small(code[0]), small(code[1]), small(code[2])};
        return std::all_of(lower.begin(), lower.end(), letter) ? lower : std::string();
    }
    // Both letters are tested before they are used as an index. An "é" in UTF-8 also has size 2,
    // and without this test its bytes would point outside the table. The last slot reached is
    // "zz": 25 * 26 + 25 = 675, just inside the 676.
    if (code.size() != 2 || !letter(small(code[0])) || !letter(small(code[1])))
        return {};
    // The table by the two letters, built once.
    static const auto byLetters = [] {
        // The empty braces set every slot to null, which is how a pair of letters that no language
        // uses is told apart later.
        std::array<const char *, 26 * 26> table {};
        for (const CodePair &p : kTwoLetterLanguages)
            table[std::size_t((p.from[0] - 'a') * 26 + (p.from[1] - 'a'))] = p.to;
        return table;
    }();
    // The first letter picks a row of 26, the second the place in it: "Pt" becomes p = 15 and t =
    // 19, so slot 15 * 26 + 19 = 409, which holds "por".
    const char *found =
        byLetters[std::size_t((small(code[0]) - 'a') * 26 + (small(code[1]) - 'a'))];
    // A std::string must not be built from a null pointer, so an unused pair such as "xx" is
    // turned into an empty string here.
    return found ? std::string(found) : std::string();
}

namespace {

// The values each indicator may take in MARC 21 bibliographic data, per tag; " " is the blank,
// and an indicator the tag leaves undefined is the blank alone.
struct TagIndicators
{
    // The tag as a number, written without leading zeros: 010 in C++ would be octal and mean 8.
    int tag;
    const char *first;
    const char *second;
};

// These lists differ in whether they hold the blank, and loneIndicatorPosition depends on it. A
// place listed with kDigits or kThesaurus cannot be left blank, so a lone character can never be
// put in the other place of such a tag. kLinkingDisplay holds the blank, so "0" in 773 can be its
// first indicator.
constexpr const char *kDigits = "0123456789";
constexpr const char *kThesaurus = "01234567";
constexpr const char *kLinkingDisplay = " 8";

// The search takes the first entry with the tag, so a tag should stand here once; the order is for
// the reader. A tag with the blank alone in both places gets the same answer as a tag that is
// missing, 0. When a list is edited, the blank counts as a value like the others: adding or
// dropping it changes where lone indicators of that tag go.
constexpr TagIndicators kTagIndicators[] = {
    {10, " ", " "},
    {13, " ", " "},
    {15, " ", " "},
    {16, " 7", " "},
    {17, " ", " 8"},
    {18, " ", " "},
    {20, " ", " "},
    {22, " 01", " "},
    {24, "0123478", " 01"},
    {25, " ", " "},
    {26, " ", " "},
    {27, " ", " "},
    {28, "0123456", "0123"},
    {30, " ", " "},
    {31, " ", " "},
    {32, " ", " "},
    {33, " 012", " 012"},
    {34, "013", " 01"},
    {35, " ", " "},
    {36, " ", " "},
    {37, " 23", " "},
    {38, " ", " "},
    {40, " ", " "},
    {41, " 01", " 7"},
    {42, " ", " "},
    {43, " ", " "},
    {44, " ", " "},
    {45, " 012", " "},
    {46, " ", " "},
    {47, " ", " 7"},
    {48, " ", " 7"},
    {50, " 01", "04"},
    {51, " ", " "},
    {52, " 17", " "},
    {55, " 01", kDigits},
    {60, " 01", "04"},
    {61, " ", " "},
    {66, " ", " "},
    {70, "01", " "},
    {71, " ", " "},
    {72, " ", "07"},
    {74, " ", " "},
    {80, " 01", " "},
    {82, "017", " 04"},
    {83, "017", " 7"},
    {84, " ", " "},
    {85, " ", " "},
    {86, " 01", " "},
    {88, " ", " "},
    {100, "013", " "},
    {110, "012", " "},
    {111, "012", " "},
    {130, kDigits, " "},
    {210, "01", " 0"},
    {222, " ", kDigits},
    {240, "01", kDigits},
    {242, "01", kDigits},
    {243, "01", kDigits},
    {245, "01", kDigits},
    {246, "0123", " 012345678"},
    {247, "01", "01"},
    {250, " ", " "},
    {254, " ", " "},
    {255, " ", " "},
    {256, " ", " "},
    {257, " ", " "},
    {258, " ", " "},
    {260, " 23", " "},
    {263, " ", " "},
    {264, " 23", "01234"},
    {270, " 12", " 07"},
    {300, " ", " "},
    {306, " ", " "},
    {307, " 8", " "},
    {310, " ", " "},
    {321, " ", " "},
    {336, " ", " "},
    {337, " ", " "},
    {338, " ", " "},
    {340, " ", " "},
    {342, "01", "012345678"},
    {343, " ", " "},
    {351, " ", " "},
    {352, " ", " "},
    {355, "0123458", " "},
    {357, " ", " "},
    {362, "01", " "},
    {363, " 01", " 01"},
    {377, " ", " 7"},
    {490, "01", " "},
    {500, " ", " "},
    {501, " ", " "},
    {502, " ", " "},
    {504, " ", " "},
    {505, "0128", " 0"},
    {506, " 01", " "},
    {507, " ", " "},
    {508, " ", " "},
    {510, "01234", " "},
    {511, "01", " "},
    {513, " ", " "},
    {514, " ", " "},
    {515, " ", " "},
    {516, " 8", " "},
    {518, " ", " "},
    {520, " 012348", " "},
    {521, " 012348", " "},
    {522, " 8", " "},
    {524, " 8", " "},
    {525, " ", " "},
    {526, "08", " "},
    {530, " ", " "},
    {533, " ", " "},
    {534, " ", " "},
    {535, "12", " "},
    {536, " ", " "},
    {538, " ", " "},
    {540, " ", " "},
    {541, " 01", " "},
    {542, " 01", " "},
    {544, " 01", " "},
    {545, " 01", " "},
    {546, " ", " "},
    {547, " ", " "},
    {550, " ", " "},
    {552, " ", " "},
    {555, " 08", " "},
    {556, " 8", " "},
    {561, " 01", " "},
    {562, " ", " "},
    {563, " ", " "},
    {565, " 08", " "},
    {567, " 8", " "},
    {580, " ", " "},
    {581, " 8", " "},
    {583, " 01", " "},
    {584, " ", " "},
    {585, " ", " "},
    {586, " 8", " "},
    {588, " 01", " "},
    {600, "013", kThesaurus},
    {610, "012", kThesaurus},
    {611, "012", kThesaurus},
    {630, kDigits, kThesaurus},
    {647, " ", kThesaurus},
    {648, " ", kThesaurus},
    {650, " 012", kThesaurus},
    {651, " ", kThesaurus},
    {653, " 012", " 0123456"},
    {654, " 012", " "},
    {655, " 0", kThesaurus},
    {656, " ", "7"},
    {657, " ", "7"},
    {658, " ", " "},
    {700, "013", " 2"},
    {710, "012", " 2"},
    {711, "012", " 2"},
    {720, " 12", " "},
    {730, kDigits, " 2"},
    {740, kDigits, " 2"},
    {752, " ", " "},
    {753, " ", " "},
    {754, " ", " "},
    {760, "01", kLinkingDisplay},
    {762, "01", kLinkingDisplay},
    {765, "01", kLinkingDisplay},
    {767, "01", kLinkingDisplay},
    {770, "01", kLinkingDisplay},
    {772, "01", " 08"},
    {773, "01", kLinkingDisplay},
    {774, "01", kLinkingDisplay},
    {775, "01", kLinkingDisplay},
    {776, "01", kLinkingDisplay},
    {777, "01", kLinkingDisplay},
    {780, "01", kThesaurus},
    {785, "01", "012345678"},
    {786, "01", kLinkingDisplay},
    {787, "01", kLinkingDisplay},
    {800, "013", " "},
    {810, "012", " "},
    {811, "012", " "},
    {830, " ", kDigits},
    {850, " ", " "},
    {852, " 012345678", " 012"},
    {856, " 012347", " 0128"},
};

} // namespace

// Tries the character in each place with a blank in the other, and answers only when exactly one
// of the two pairs is allowed. A tag such as 245, where neither place may be blank, therefore
// gives 0 for every character.
int loneIndicatorPosition(std::string_view tag, char indicator)
{
    // The length is tested first, as the number below reads three characters; a tag with letters
    // has no number to look for.
    if (tag.size() != 3
        || !std::all_of(tag.begin(), tag.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // "045" becomes 0 * 100 + 4 * 10 + 5 = 45, the form the table uses.
    const int number = (tag[0] - '0') * 100 + (tag[1] - '0') * 10 + (tag[2] - '0');
    const auto entry = std::find_if(std::begin(kTagIndicators), std::end(kTagIndicators),
                                    [&](const TagIndicators &t) { return t.tag == number; });
    // The end of the table must be ruled out before entry is read. A blank is no indicator to
    // place: with it, the two tests below would be the same test.
    if (entry == std::end(kTagIndicators) || indicator == ' ')
        return 0;
    // The view ends before the literal's closing zero byte, so a zero character is not found in
    // any list.
    const auto allows = [](const char *values, char c) {
        return std::string_view(values).find(c) != std::string_view::npos;
    };
    // For "0" in 650 the first place allows 0, but the second does not allow a blank, so this is
    // false; the next test finds the blank allowed first and 0 allowed second, and the answer is
    // 2. For "1" in 100 it is the other way round, and the answer is 1.
    const bool first = allows(entry->first, indicator) && allows(entry->second, ' ');
    const bool second = allows(entry->first, ' ') && allows(entry->second, indicator);
    // Equal results mean neither place or both: "0" in 653 fits either way, so 0 tells the caller
    // that the tag does not decide.
    return first == second ? 0 : first ? 1 : 2;
}

// Compares exactly, capitals included: "por" is found, "POR" and "pt" are not. Pass the text
// through marcLanguageCode first when its form is not sure.
bool isMarcLanguageCode(std::string_view code)
{
    // These two codes, for undetermined and for multiple languages, have no two-letter partner in
    // the table, so they are tested apart.
    if (code == "und" || code == "mul")
        return true;
    // Goes through the three-letter side one by one, since the index in marcLanguageCode is by two
    // letters only.
    return std::any_of(std::begin(kTwoLetterLanguages), std::end(kTwoLetterLanguages),
                       [&](const CodePair &p) { return code == p.to; });
}

// Looks for the tag, then for the code among those that must not repeat. A true answer can thus
// mean that the table does not know the tag, not that repeating was confirmed.
bool isRepeatableSubfield(std::string_view tag, char code)
{
    // The subfields MARC 21 bibliographic data does not repeat, of the fields a mapping
    // writes most; a tag not here repeats all of its subfields as far as this table goes.
    struct NonRepeatable
    {
        // Compared as text, so the leading zero is needed here, unlike in kTagIndicators.
        const char *tag;
        // One character for each subfield code, in a single string.
        const char *codes;
    };
    static const NonRepeatable kTable[] = {
        {"020", "ac"},           {"022", "al"},         {"024", "acd2"},
        {"040", "abc"},          {"041", "2"},          {"044", "2"},
        {"100", "abdflqtu"},     {"110", "afltu"},      {"111", "adflqtu"},
        {"242", "abchy"},        {"245", "abcfghs"},    {"246", "abfhi"},
        {"250", "ab3"},          {"260", "3"},          {"300", "be3"},
        {"490", "l3"},           {"500", "a3"},         {"504", "ab"},
        {"520", "abc"},          {"540", "abcd"},       {"700", "abdflqtux"},
        {"710", "afltux"},       {"711", "adflqtux"},   {"740", "ah"},
        {"773", "abdhmpqstuxy"}, {"787", "abdhmstuxy"}, {"856", "hlnopqr"}};
    // The first entry with the tag decides. For 773, "d" is in the list and gives false, while "g"
    // is not and gives true.
    for (const NonRepeatable &entry : kTable)
        if (tag == entry.tag)
            return std::string_view(entry.codes).find(code) == std::string_view::npos;
    return true;
}
