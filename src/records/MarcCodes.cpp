/*
 * Turns a language code of two or three ASCII letters, in either case, into a three-letter code in
 * small letters. Two letters are looked up: the first such call spreads the list of pairs over an
 * array with a slot for each two-letter combination, and later calls only read it. Three letters
 * are checked and made small but not compared with the list. Whatever cannot be answered gives an
 * empty string, so callers have one case to test for.
 */
#include "records/MarcCodes.h"

#include <algorithm>
#include <array>

namespace {

struct CodePair
{
    // Has to be two small ASCII letters: the table's index is computed from them without a check.
    const char *from;
    // Never null, as a null slot in the table means that there is no such code.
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

std::string marcLanguageCode(std::string_view code)
{
    // ASCII only and independent of the locale; other bytes pass unchanged and then fail the
    // letter test.
    const auto small = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    if (code.size() == 3) {
        // "POR" gives "por" and "p0r" gives nothing, while "deu" stays "deu" although "de" would
        // give "ger".
        std::string lower {small(code[0]), small(code[1]), small(code[2])};
        return std::all_of(lower.begin(), lower.end(), letter) ? lower : std::string();
    }
    // Must come before the lookup: only two letters keep the index within 0 to 675.
    if (code.size() != 2 || !letter(small(code[0])) || !letter(small(code[1])))
        return {};
    // The table by the two letters, built once.
    static const auto byLetters = [] {
        // The braces set every slot to null, which is what marks combinations missing from the
        // list.
        std::array<const char *, 26 * 26> table {};
        // "pt" goes to slot 15 * 26 + 19 = 409.
        for (const CodePair &p : kTwoLetterLanguages)
            table[std::size_t((p.from[0] - 'a') * 26 + (p.from[1] - 'a'))] = p.to;
        return table;
    }();
    // The same formula as in the filling loop; the two have to change together.
    const char *found =
        byLetters[std::size_t((small(code[0]) - 'a') * 26 + (small(code[1]) - 'a'))];
    // A std::string must not be made from a null pointer, hence the test.
    return found ? std::string(found) : std::string();
}
