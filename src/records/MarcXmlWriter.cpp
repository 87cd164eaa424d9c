#include "records/MarcXmlWriter.h"

#include "records/ByteWords.h"
#include "records/TextEncoding.h"

#include <array>
#include <cstring>
#include <string_view>

const char *const kMarcXmlStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<collection xmlns=\"http://www.loc.gov/MARC21/slim\">\n";
const char *const kMarcXmlEnd = "</collection>\n";

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Bytes copied as they are in element text (attribute values also stop at '"', tab, LF).
constexpr std::array<bool, 256> plainBytes(bool attribute)
{
    std::array<bool, 256> plain {};
    for (int b = 0x20; b < 0x80; ++b)
        plain[std::size_t(b)] = b != '&' && b != '<' && b != '>' && !(attribute && b == '"');
    if (!attribute) {
        plain['\t'] = true;
        plain['\n'] = true;
    }
    return plain;
}

constexpr std::array<bool, 256> kPlainText = plainBytes(false);
constexpr std::array<bool, 256> kPlainAttribute = plainBytes(true);

// A high bit in each byte that may need more than a copy: controls, bytes beyond ASCII,
// '&', '<', '>' and '"'. The lowest one marked is exact; above it there may be false alarms.
inline std::uint64_t maybeSpecial(std::uint64_t x)
{
    return bytesBeyondAscii(x) | bytesBelow(x, 0x20) | bytesEqualTo(x, '&') | bytesEqualTo(x, '<')
        | bytesEqualTo(x, '>') | bytesEqualTo(x, '"');
}

// The length of the UTF-8 character XML can carry at p[i] (a byte beyond ASCII), or 0.
inline std::size_t xmlCharacterAt(const char *p, std::size_t size, std::size_t i)
{
    const auto b = std::uint8_t(p[i]);
    // Two-byte sequences (the accented Latin letters) are the most common: seen here.
    if (b >= 0xC2 && b <= 0xDF)
        return i + 1 < size && (std::uint8_t(p[i + 1]) & 0xC0) == 0x80 ? 2 : 0;
    const std::size_t n = utf8SequenceAt(p, size, i);
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    const bool nonCharacter =
        n == 3 && b == 0xEF && std::uint8_t(p[i + 1]) == 0xBF && std::uint8_t(p[i + 2]) >= 0xBE;
    return nonCharacter ? 0 : n;
}

// Appends text escaped for XML; counts what it replaced.
void appendEscaped(std::string &out, const char *p, std::size_t size, bool attribute,
                   std::size_t &replaced)
{
    const std::array<bool, 256> &plain = attribute ? kPlainAttribute : kPlainText;
    std::size_t i = 0;
    while (i < size) {
        // A run of what is copied as it is: plain ASCII, looked at eight bytes at a time
        // while there is no sign of anything else, and whole UTF-8 characters.
        const std::size_t runStart = i;
        for (;;) {
            while (i + 8 <= size) {
                const std::uint64_t special = maybeSpecial(wordAt(p + i));
                if (special) {
                    i += std::size_t(__builtin_ctzll(special)) / 8;
                    break;
                }
                i += 8;
            }
            while (i < size && plain[std::uint8_t(p[i])])
                ++i;
            if (i == size || std::uint8_t(p[i]) < 0x80)
                break;
            const std::size_t n = xmlCharacterAt(p, size, i);
            if (n == 0)
                break;
            i += n;
        }
        out.append(p + runStart, i - runStart);
        if (i == size)
            break;
        const auto b = std::uint8_t(p[i]);
        switch (b) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            // A control, U+FFFE or U+FFFF (three bytes), or a byte that is not UTF-8.
            if (b == 0xEF && utf8SequenceAt(p, size, i) == 3)
                i += 2;
            out += kReplacement;
            ++replaced;
        }
        ++i;
    }
}

void appendEscaped(std::string &out, const std::string &text, bool attribute, std::size_t &replaced)
{
    appendEscaped(out, text.data(), text.size(), attribute, replaced);
}

template<std::size_t N>
void appendLiteral(std::string &out, const char (&text)[N])
{
    out.append(text, N - 1);
}

bool isPlainAttribute(const char *value, std::size_t size)
{
    bool plain = true;
    for (std::size_t k = 0; k < size; ++k)
        plain = plain && kPlainAttribute[std::uint8_t(value[k])];
    return plain;
}

// name="value", escaped where it must be.
template<std::size_t N>
void appendAttribute(std::string &out, const char (&name)[N], const char *value, std::size_t size,
                     std::size_t &replaced)
{
    out += ' ';
    appendLiteral(out, name);
    out += "=\"";
    if (isPlainAttribute(value, size))
        out.append(value, size);
    else
        appendEscaped(out, value, size, true, replaced);
    out += '"';
}

// A start tag whose attribute values are MARC 21 tags, indicators and codes, which need no
// escaping: copied from its pattern with the values put in the places marked, and written in
// one step. Others go the long way.
constexpr char kControlFieldStart[] = "  <controlfield tag=\"TTT\">";
constexpr char kDataFieldStart[] = "  <datafield tag=\"TTT\" ind1=\"X\" ind2=\"Y\">\n";
constexpr char kSubfieldStart[] = "    <subfield code=\"C\">";

constexpr std::size_t placeIn(const char *pattern, char mark)
{
    return std::string_view(pattern).find(mark);
}

void appendControlFieldStart(std::string &out, const std::string &tag, std::size_t &replaced)
{
    if (tag.size() == 3 && isPlainAttribute(tag.data(), 3)) {
        char start[sizeof kControlFieldStart];
        std::memcpy(start, kControlFieldStart, sizeof start);
        std::memcpy(start + placeIn(kControlFieldStart, 'T'), tag.data(), 3);
        appendLiteral(out, start);
        return;
    }
    appendLiteral(out, "  <controlfield");
    appendAttribute(out, "tag", tag.data(), tag.size(), replaced);
    out += '>';
}

void appendDataFieldStart(std::string &out, const MarcField &field, std::size_t &replaced)
{
    const char indicators[] = {field.indicator1, field.indicator2};
    if (field.tag.size() == 3 && isPlainAttribute(field.tag.data(), 3)
        && isPlainAttribute(indicators, 2)) {
        char start[sizeof kDataFieldStart];
        std::memcpy(start, kDataFieldStart, sizeof start);
        std::memcpy(start + placeIn(kDataFieldStart, 'T'), field.tag.data(), 3);
        start[placeIn(kDataFieldStart, 'X')] = field.indicator1;
        start[placeIn(kDataFieldStart, 'Y')] = field.indicator2;
        appendLiteral(out, start);
        return;
    }
    appendLiteral(out, "  <datafield");
    appendAttribute(out, "tag", field.tag.data(), field.tag.size(), replaced);
    appendAttribute(out, "ind1", &field.indicator1, 1, replaced);
    appendAttribute(out, "ind2", &field.indicator2, 1, replaced);
    appendLiteral(out, ">\n");
}

void appendSubfieldStart(std::string &out, char code, std::size_t &replaced)
{
    if (kPlainAttribute[std::uint8_t(code)]) {
        char start[sizeof kSubfieldStart];
        std::memcpy(start, kSubfieldStart, sizeof start);
        start[placeIn(kSubfieldStart, 'C')] = code;
        appendLiteral(out, start);
        return;
    }
    appendLiteral(out, "    <subfield");
    appendAttribute(out, "code", &code, 1, replaced);
    out += '>';
}

} // namespace

std::size_t appendMarcXmlRecord(const MarcRecord &record, std::string &out)
{
    std::size_t replaced = 0;
    appendLiteral(out, "<record>\n  <leader>");
    appendEscaped(out, record.leader, false, replaced);
    appendLiteral(out, "</leader>\n");
    for (const MarcField &field : record.fields) {
        if (field.isControl()) {
            appendControlFieldStart(out, field.tag, replaced);
            appendEscaped(out, field.control, false, replaced);
            appendLiteral(out, "</controlfield>\n");
            continue;
        }
        appendDataFieldStart(out, field, replaced);
        for (const MarcSubfield &subfield : field.subfields) {
            appendSubfieldStart(out, subfield.code, replaced);
            appendEscaped(out, subfield.value, false, replaced);
            appendLiteral(out, "</subfield>\n");
        }
        appendLiteral(out, "  </datafield>\n");
    }
    appendLiteral(out, "</record>\n");
    return replaced;
}
