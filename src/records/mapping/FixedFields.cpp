#include "records/mapping/FixedFields.h"

#include <algorithm>
#include <cstring>

namespace {

// What the 008 positions 18-34 hold depends on the kind of material leader/06-07 names.
enum class Material {
    Books, // 06 a or t, 07 a, c, d, m
    ContinuingResources, // 06 a, 07 b, i, s
    Other, // maps, music, visual and mixed materials, computer files: not made here
};

Material materialOf(const std::string &leader)
{
    const char type = leader.size() > 7 ? leader[6] : ' ';
    const char level = leader.size() > 7 ? leader[7] : ' ';
    if ((type == 'a' || type == 't') && std::strchr("acdm", level) && level != 0)
        return Material::Books;
    if (type == 'a' && std::strchr("bis", level) && level != 0)
        return Material::ContinuingResources;
    return Material::Other;
}

// The codes MARC 21 defines at a position, "|" among them; nullptr for a position no
// setting may fill.
const char *codesAt(Material material, int position)
{
    if (material == Material::Books) {
        switch (position) {
        case 22:
            return " abcdefgj|";
        case 23:
            return " abcdfoqrs|";
        case 28:
            return " acfilmosuz|";
        case 29:
        case 30:
        case 31:
            return "01|";
        case 33:
            return "01cdefhijmpsu|";
        case 34:
            return " abcd|";
        default:
            return nullptr;
        }
    }
    if (material == Material::ContinuingResources) {
        switch (position) {
        case 18:
            return " abcdefghijkmqstuwz|";
        case 19:
            return "nrux|";
        case 21:
            return " dghjlmnprstw|";
        case 22:
            return " abcdefoqrs|";
        case 23:
            return " abcdfoqrs|";
        case 24:
            return " abcdefghiklmnopqrstuvwyz56|";
        case 28:
            return " acfilmosuz|";
        case 29:
            return "01|";
        case 33:
            return " abcdefghijkluz|";
        case 34:
            return "012|";
        default:
            return nullptr;
        }
    }
    return nullptr;
}

char smallLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// A note that says the item has a bibliography: "Incl. bibl.", "Bibliografía: p. 20". Notes
// are long (abstracts): a word beginning "bibl" is looked for without cutting the text.
bool namesBibliography(std::string_view text)
{
    // "ibl" is rare and found quickly; the "b" before it begins a word.
    for (std::size_t i = text.find("ibl", 1); i != std::string_view::npos;
         i = text.find("ibl", i + 1)) {
        const char b = text[i - 1];
        if ((b == 'b' || b == 'B')
            && (i == 1 || !isLetter(static_cast<unsigned char>(text[i - 2]))))
            return true;
    }
    return false;
}

bool hasSubfields(const MarcField &f)
{
    return !f.isControl() && !f.subfields.empty();
}

} // namespace

std::string illustrationCodes(std::string_view text)
{
    // The beginnings of the words (English, Spanish, Portuguese, French) for each kind,
    // "illum" before "ill".
    static const struct
    {
        std::string_view start;
        char code;
    } kKinds[] = {
        {"illum", 'p'}, {"ill", 'a'},    {"ilus", 'a'},  {"map", 'b'},   {"cart", 'b'},
        {"port", 'c'},  {"retr", 'c'},   {"chart", 'd'}, {"graf", 'd'},  {"gráf", 'd'},
        {"graph", 'd'}, {"plan", 'e'},   {"plate", 'f'}, {"music", 'g'}, {"facs", 'h'},
        {"coat", 'i'},  {"geneal", 'j'}, {"form", 'k'},  {"sampl", 'l'}, {"phonod", 'm'},
        {"photo", 'o'}, {"fot", 'o'},
    };
    std::string codes;
    std::size_t i = 0;
    while (codes.size() < 4) {
        while (i < text.size() && !isLetter(static_cast<unsigned char>(text[i])))
            ++i;
        // The word's first letters, in small letters: enough for every beginning above.
        char word[8];
        std::size_t length = 0;
        for (; i < text.size() && isLetter(static_cast<unsigned char>(text[i])); ++i)
            if (length < sizeof word)
                word[length++] = smallLetter(text[i]);
        if (length == 0)
            break;
        const std::string_view w(word, length);
        for (const auto &kind : kKinds)
            if (kind.start[0] == w[0] && w.substr(0, kind.start.size()) == kind.start) {
                if (codes.find(kind.code) == std::string::npos)
                    codes += kind.code;
                break;
            }
    }
    return codes;
}

void makeFixedField(std::string &f, const std::string &leader, const MarcField *fields,
                    std::size_t count, const FixedFieldFacts &facts)
{
    f.assign(40, ' ');
    f.replace(0, std::min<std::size_t>(6, facts.dateEntered.size()),
              facts.dateEntered.substr(0, 6));
    // 06-14: a single known date; else dates unknown, both of them "uuuu".
    if (facts.year.size() == 4) {
        f[6] = 's';
        f.replace(7, 4, facts.year);
    } else {
        f[6] = 'n';
        f.replace(7, 8, "uuuuuuuu");
    }
    // 15-17: "xx " is MARC's code for a place not known.
    if (facts.place.empty())
        f.replace(15, 2, "xx");
    else
        f.replace(15, std::min<std::size_t>(3, facts.place.size()), facts.place.substr(0, 3));
    f.replace(35, 3, facts.language.size() == 3 ? facts.language : std::string_view("|||"));
    f[38] = ' '; // not modified: the conversion shortens and romanizes nothing
    f[39] = 'd'; // cataloguing source: other than a national bibliographic agency

    // What the mapped fields show.
    std::string illustrations;
    bool bibliography = false, conference = false;
    for (std::size_t i = 0; i < count; ++i) {
        const MarcField &field = fields[i];
        if (!hasSubfields(field))
            continue;
        const std::string &tag = field.tag;
        if (tag.size() != 3)
            continue;
        if (tag[0] == '3' && tag[1] == '0' && tag[2] == '0') {
            for (const MarcSubfield &s : field.subfields)
                if (s.code == 'b' && illustrations.empty())
                    illustrations = illustrationCodes(s.value);
        } else if (tag[0] == '5' && tag[1] == '0' && tag[2] == '4') {
            bibliography = true;
        } else if (tag[0] == '5' && !bibliography) {
            for (const MarcSubfield &s : field.subfields)
                bibliography = bibliography || namesBibliography(s.value);
        }
        // A meeting's name as main or added entry, subject or series: 111, 611, 711, 811.
        conference = conference
            || (tag[1] == '1' && tag[2] == '1'
                && (tag[0] == '1' || tag[0] == '6' || tag[0] == '7' || tag[0] == '8'));
    }

    const Material material = materialOf(leader);
    // Every defined position starts as "no attempt to code"; undefined ones stay blank.
    for (int at = 18; at <= 34; ++at)
        f[std::size_t(at)] = '|';
    if (material == Material::Books) {
        f[32] = ' ';
        if (!illustrations.empty())
            f.replace(18, 4, (illustrations + "   ").substr(0, 4));
        if (bibliography)
            f.replace(24, 4, "b   ");
    } else if (material == Material::ContinuingResources) {
        f[20] = ' ';
        f.replace(30, 3, "   ");
        if (bibliography)
            f.replace(25, 3, "b  ");
    }
    if (conference && material != Material::Other)
        f[29] = '1';
    for (int at = 18; at <= 34; ++at) {
        const char given = facts.given[std::size_t(at)];
        const char *codes = codesAt(material, at);
        if (given != 0 && codes && std::strchr(codes, given))
            f[std::size_t(at)] = given;
    }
}
