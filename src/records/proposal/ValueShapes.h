#pragma once

// The shapes a field's text may have, which say what the field holds when its name does not:
// years and dates, ISBNs and ISSNs whose check digits hold, links, e-mail addresses, language
// codes, personal and corporate names, keyword lists, page counts, imprints ("Paris :
// Unesco") and the personal data a catalogue must not carry (phone numbers, personal
// identifiers). Texts are UTF-8; a letter is an ASCII letter or any character beyond ASCII.

#include <array>
#include <cstdint>
#include <string_view>

enum class Shape {
    Year, // a four-digit year, 1400 to 2099, standing alone or in a short text ("c1985")
    Date, // a whole date: 19851231, 1985-12-31, 31/12/1985
    Isbn, // an ISBN-10 or ISBN-13 whose check digit holds
    Issn, // an ISSN whose check digit holds
    Url, // http://, https://, ftp:// or www.
    Email, // name@host.domain
    LanguageCode, // a known two- or three-letter language code ("en", "eng", "spa")
    PersonalName, // "Surname, Forename" ("Smith, J.", "García Márquez, Gabriel")
    CorporateName, // a body: "Universidad de Chile", "Ministry of Health"
    KeywordList, // terms in "<...>": "<Soils><Erosion>"
    LeadingMarkup, // a title whose leading article is marked: "<The> Controlled climate"
    PageCount, // "245 p.", "p. 12-30", "xii, 245 pages"
    PlacePublisher, // "Paris : Unesco", "London : Academic Press, 1985"
    Phone, // a telephone number: "+34 91 555 12 34", "(011) 4555-1234"
    PersonalId, // a national identity number: "12.345.678-9", "123-45-6789", "12345678Z"
    Number, // digits only (a control number, a count)
    CountryCode, // an ISO 3166 country code in capitals ("BR", "US"), as databases write it
    Illustrations, // words for a document's illustrations alone: "il.", "tab", "graf, maps"
};
constexpr std::size_t kShapeCount = 18;

// "year", "ISBN", ...: as comments and the window name them.
const char *shapeName(Shape shape);

// One bit per shape (1 << int(shape)).
using ShapeSet = std::uint32_t;
constexpr ShapeSet shapeBit(Shape shape)
{
    return ShapeSet(1) << int(shape);
}

// The shapes of one text.
ShapeSet shapesOf(std::string_view text);

// An ISBN of 10 digits (the last may be X) or 13 (978 or 979 first), hyphens and blanks
// between them allowed, whose check digit holds.
bool isValidIsbn(std::string_view text);
// An ISSN: 4 digits, a hyphen (or none), 3 digits and a check digit or X, that holds.
bool isValidIssn(std::string_view text);
// A four-digit year in 1400..2099 in the text, first one; 0 when there is none.
int yearIn(std::string_view text);
// Whether the text is a language code of MARC 21 or ISO 639-1 that catalogues use often.
bool isLanguageCode(std::string_view text);
// Whether the text is an ISO 3166 two-letter country code, in capitals ("BR", "ES").
bool isCountryCode(std::string_view text);

// How many texts had each shape, of how many looked at.
struct ShapeCounts
{
    std::array<std::uint64_t, kShapeCount> counts {};
    std::uint64_t values = 0;

    void add(ShapeSet shapes)
    {
        ++values;
        for (std::size_t k = 0; shapes != 0 && k < kShapeCount; ++k, shapes >>= 1)
            counts[k] += shapes & 1;
    }
    std::uint64_t operator[](Shape shape) const { return counts[std::size_t(shape)]; }
    // The share of the texts (0 to 1) that had the shape.
    double share(Shape shape) const
    {
        return values == 0 ? 0.0 : double((*this)[shape]) / double(values);
    }
    ShapeCounts &operator+=(const ShapeCounts &other)
    {
        for (std::size_t k = 0; k < kShapeCount; ++k)
            counts[k] += other.counts[k];
        values += other.values;
        return *this;
    }
};
