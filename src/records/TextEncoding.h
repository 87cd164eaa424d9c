#pragma once

// The code pages of ISIS exports and their decoding into UTF-8.

#include <array>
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
    EncodingGuess &operator+=(const EncodingGuess &other);
    // A code page (or UTF-8) in which the bytes added decode without any C1 control
    // (U+0080 to U+009F), other than but, when it is one: the one result() finds when it
    // does, else the first that does in the order of allTextEncodings(). Nothing when no
    // byte beyond ASCII was added.
    std::optional<TextEncoding> withoutC1Controls(TextEncoding but) const;
    // Whether any text went beyond ASCII (which every one of these code pages shares).
    bool beyondAscii() const { return bytesBeyondAscii() > 0; }
    std::uint64_t bytesBeyondAscii() const { return m_dosLetters + m_latinLetters; }

private:
    std::uint64_t m_utf8Sequences = 0;
    std::uint64_t m_invalidUtf8 = 0;
    std::uint64_t m_dosLetters = 0; // 0x80..0xBF
    std::uint64_t m_latinLetters = 0; // 0xC0..0xFF
    std::uint64_t m_c1Bytes = 0; // 0x80..0x9F
    std::uint32_t m_c1ByteSeen = 0; // bit b - 0x80 for each byte b of 0x80..0x9F seen
    std::uint64_t m_utf8C1 = 0; // UTF-8 sequences of U+0080..U+009F
};

// What cleanText changed in texts, or found there.
struct TextCounts
{
    // C0 controls, by their code (not the separators 29, 30 and 31, which are the writers'
    // to refuse, nor ESC in texts that are not UTF-8, where it begins MARC-8 escapes).
    std::array<std::uint64_t, 32> controls {};
    std::uint64_t nonCharacters = 0; // U+FDD0..U+FDEF, U+nFFFE, U+nFFFF
    // U+0080..U+009F, kept: a sign of the wrong code page, but for the marks of text that
    // sorting passes over (U+0088 and U+0089, U+0098 and U+009C), which records in UTF-8 hold
    // rightly, counted apart.
    std::uint64_t c1Controls = 0;
    std::uint64_t c1SortingMarks = 0;
    // Subfields (and fields) that held nothing but line ends, left out of the record.
    std::uint64_t emptySubfieldsLeftOut = 0;
    std::uint64_t emptyFieldsLeftOut = 0;

    std::uint64_t allControls() const;
    // Whether anything was replaced (C1 controls are kept).
    bool replacedAny() const { return allControls() + nonCharacters > 0; }
    // The controls counted, most frequent first: "12 CR, 3 NUL, 1 0x01".
    std::string controlsText() const;
    TextCounts &operator+=(const TextCounts &other);
};

// Makes text fit to stand in the data of a MARC 21 record, and counts what it changed. A run
// of line ends (CR, LF) is a blank between words and nothing at the end of the text, where a
// database keeps the line end its form added. In UTF-8 texts every other C0 control (ESC too)
// and every noncharacter becomes U+FFFD; in texts kept in a code page, which has no U+FFFD,
// the controls become "?". C1 controls are counted, not changed. UTF-8 texts are taken to be
// valid UTF-8, as decoding makes them: a byte that begins no sequence is left as it is.
// Answers whether it found anything to count (most texts hold nothing of the kind).
bool cleanText(std::string &text, bool utf8, TextCounts &counts);
// Whether the texts of an ISIS export's record (its bytes as read), decoded from encoding
// (into UTF-8 when utf8Output), may hold anything cleanText changes or counts: a control
// other than the separators, and where the output is UTF-8 the bytes that decode into C1
// controls or noncharacters. When not, cleaning them can be left out.
bool decodedTextsMayNeedCleaning(const std::string &recordBytes, TextEncoding encoding,
                                 bool utf8Output);
// Counts what cleanText would change in the bytes, and the C1 controls, without changing them.
void countUnfitCharacters(const char *bytes, std::size_t size, bool utf8, TextCounts &counts);
// The name of a C0 control as the counts say it: "NUL", "TAB", "LF", "CR", "ESC", else 0xHH.
std::string controlName(unsigned code);
// Whether the character at p (a UTF-8 sequence of n bytes) is a noncharacter.
bool isNonCharacter(const char *p, std::size_t n);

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
    return 3 * size + 16; // three bytes for each one, and 16 written whole past the last
}
