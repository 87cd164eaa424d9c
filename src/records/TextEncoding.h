#pragma once

// The code pages of ISIS exports and their decoding into UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TextEncoding { CP850, CP437, Windows1252, Latin1, UTF8 };

// "cp850", "cp437", "windows-1252", "iso-8859-1", "utf-8" (letter case and "-" optional).
std::optional<TextEncoding> textEncodingFromName(const std::string &name);
std::string textEncodingName(TextEncoding encoding);
// Every encoding above, in the order lists offer them.
std::vector<TextEncoding> allTextEncodings();

// Finds an export's encoding from its records: UTF-8 when its texts are valid UTF-8 (or
// nearly: at least ten good sequences for each broken one), else Windows-1252 or
// ISO-8859-1 when the accented letters sit where those code pages put them, else DOS code
// page 850.
class EncodingGuess
{
public:
    void add(const std::string &recordBytes);
    TextEncoding result() const;
    // Whether any text went beyond ASCII (which every one of these code pages shares).
    bool beyondAscii() const { return bytesBeyondAscii() > 0; }
    std::uint64_t bytesBeyondAscii() const { return m_dosLetters + m_latinLetters; }

private:
    std::uint64_t m_utf8Sequences = 0;
    std::uint64_t m_invalidUtf8 = 0;
    std::uint64_t m_dosLetters = 0; // 0x80..0xBF
    std::uint64_t m_latinLetters = 0; // 0xC0..0xFF
    std::uint64_t m_c1Bytes = 0; // 0x80..0x9F
};

void appendUtf8(std::string &out, char32_t c);

// Whether the bytes hold an escape sequence of MARC-8, the character sets of MARC 21 records
// whose leader/09 is blank: ESC followed by a set designation ("ESC ( N", "ESC $ 1", ...) or
// by one of the shifts to Greek symbols, subscripts, superscripts and back ("ESC g").
bool holdsMarc8Escape(const char *bytes, std::size_t size);
bool holdsMarc8Escape(const std::string &text);

// The length of the valid UTF-8 sequence at p[i] (of size bytes), or 0.
std::size_t utf8SequenceAt(const char *p, std::size_t size, std::size_t i);
std::size_t utf8SequenceAt(const std::string &s, std::size_t i);
// Whether all of text is valid UTF-8.
bool isValidUtf8(const std::string &text);

// Appends field bytes in the output's form, the subfield delimiter (when one is given, else
// -1) as 31; counts the sequences it had to replace.
void decodeText(std::string &out, const char *bytes, std::size_t size, TextEncoding encoding,
                bool utf8Output, int delimiter, std::size_t &replaced);
// The same into out, which has room for decodedTextRoom(size) bytes; answers how many it wrote.
// With blanked, the record and field separators (29, 30) become blanks, counted there.
std::size_t decodeTextInto(char *out, const char *bytes, std::size_t size, TextEncoding encoding,
                           bool utf8Output, int delimiter, std::size_t &replaced,
                           std::uint64_t *blanked = nullptr);
inline std::size_t decodedTextRoom(std::size_t size)
{
    return 3 * size + 8; // three bytes for each one, and a last word of eight written whole
}
