#include "records/TextEncoding.h"

#include "platform/CodePages.h"
#include "platform/Iso2709.h"
#include "records/ByteWords.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using iso2709::kSubfieldDelimiter;
const char *const kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// A bit set in the top of each of eight bytes that is above 127 or is the delimiter, or
// with controls below 32; the lowest set bit marks the first such byte exactly.
std::uint64_t specialBytes(const char *p, std::uint64_t delimiters, bool controls)
{
    const std::uint64_t w = wordAt(p);
    return bytesBeyondAscii(w) | bytesBelow(w ^ delimiters, 1)
        | (controls ? bytesBelow(w, 0x20) : 0);
}

// The UTF-8 form of each byte of a single-byte code page.
struct Utf8Table
{
    std::uint8_t length[256];
    char bytes[256][3];
};

const Utf8Table &utf8TableFor(TextEncoding encoding)
{
    static const auto build = [](char32_t (*toUnicode)(std::uint8_t)) {
        Utf8Table table {};
        for (int b = 0; b < 256; ++b) {
            std::string utf8;
            appendUtf8(utf8, toUnicode(std::uint8_t(b)));
            table.length[b] = std::uint8_t(utf8.size());
            std::memcpy(table.bytes[b], utf8.data(), utf8.size());
        }
        return table;
    };
    static const Utf8Table dos850 = build(CodePages::dos850ToUnicode);
    static const Utf8Table dos437 = build(CodePages::dos437ToUnicode);
    static const Utf8Table windows1252 = build(CodePages::windows1252ToUnicode);
    static const Utf8Table latin1 = build([](std::uint8_t b) { return char32_t(b); });
    switch (encoding) {
    case TextEncoding::CP437:
        return dos437;
    case TextEncoding::Windows1252:
        return windows1252;
    case TextEncoding::Latin1:
        return latin1;
    default:
        return dos850;
    }
}

// What each byte of a single-byte code page becomes in decodeTextInto, for one encoding,
// output, delimiter and choice of blanking: its bytes, and whether it is a blanked separator.
struct ByteForms
{
    struct Form
    {
        char bytes[4];
        std::uint8_t length;
        std::uint8_t blank;
    };
    Form form[256];
};

const ByteForms &byteFormsFor(TextEncoding encoding, bool utf8Output, int delimiter, bool blank)
{
    // Built once for each thread and kind of text: a run decodes every field the same way.
    static thread_local ByteForms forms;
    static thread_local int builtFor = -1;
    const int key = ((int(encoding) * 2 + utf8Output) * 2 + blank) * 512 + (delimiter + 1);
    if (key == builtFor)
        return forms;
    const Utf8Table &table = utf8TableFor(encoding);
    for (int b = 0; b < 256; ++b) {
        ByteForms::Form &f = forms.form[b];
        f = {{char(b), 0, 0, 0}, 1, 0};
        if (b == delimiter) {
            f.bytes[0] = kSubfieldDelimiter;
        } else if (blank
                   && (b == std::uint8_t(iso2709::kRecordTerminator)
                       || b == std::uint8_t(iso2709::kFieldTerminator))) {
            f.bytes[0] = ' ';
            f.blank = 1;
        } else if (b >= 0x80 && utf8Output) {
            std::memcpy(f.bytes, table.bytes[b], 3);
            f.length = table.length[b];
        }
    }
    builtFor = key;
    return forms;
}

#if defined(__SSE2__)
// The first n (up to 16) bytes at p through the table of their forms into w, 16 readable from
// p + 15; answers where the next go. The plain bytes are copied in runs, each special one
// (beyond ASCII, the delimiter, or below 32 with controls) found by its bit in a mask and
// written in its form: one branch for each special byte costs less than a look-up for each
// byte, even with a letter beyond ASCII in every word or two.
inline __attribute__((always_inline)) char *decodeChunk(char *w, const char *p, unsigned n,
                                                        const ByteForms::Form *forms,
                                                        __m128i delimiterBytes,
                                                        __m128i controlBytes, std::uint64_t &blanks)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    unsigned special = unsigned(_mm_movemask_epi8(v))
        | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, delimiterBytes)))
        | unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, controlBytes)));
    if (n < 16)
        special &= (1u << n) - 1;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w), v);
    if (special == 0)
        return w + n;
    unsigned at = unsigned(__builtin_ctz(special));
    w += at;
    for (;;) {
        const ByteForms::Form &f = forms[std::uint8_t(p[at])];
        std::memcpy(w, f.bytes, 4);
        w += f.length;
        blanks += f.blank;
        ++at;
        std::memcpy(w, p + at, 16); // the run after it
        special &= special - 1;
        if (special == 0)
            break;
        const auto k = unsigned(__builtin_ctz(special));
        w += k - at;
        at = k;
    }
    return w + (n - at);
}

// A text through the table, sixteen bytes at a time; a run is copied as the 16 bytes from its
// start, so the last 32 bytes or fewer are decoded from a copy with room after it. A function
// of its own with plain locals, which stores through w do not make it read again.
char *decodeByTable(char *w, const char *bytes, std::size_t size, const ByteForms::Form *forms,
                    int delimiter, bool controls, std::uint64_t &blanked)
{
    const __m128i delimiterBytes = _mm_set1_epi8(char(delimiter < 0 ? 0x80 : delimiter));
    // Signed, "below 32" takes in the bytes beyond ASCII, as the high bits do; -128 no byte.
    const __m128i controlBytes = _mm_set1_epi8(char(controls ? 0x20 : -128));
    std::uint64_t blanks = 0;
    const char *p = bytes;
    std::size_t left = size;
    for (; left >= 32; p += 16, left -= 16)
        w = decodeChunk(w, p, 16, forms, delimiterBytes, controlBytes, blanks);
    if (left != 0) {
        char rest[48] = {};
        std::memcpy(rest, p, left);
        const auto n = unsigned(left);
        w = decodeChunk(w, rest, std::min(n, 16u), forms, delimiterBytes, controlBytes, blanks);
        if (n > 16)
            w = decodeChunk(w, rest + 16, n - 16, forms, delimiterBytes, controlBytes, blanks);
    }
    blanked += blanks;
    return w;
}
#endif

} // namespace

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool holdsMarc8Escape(const char *bytes, std::size_t size)
{
    const auto in = [](char c, const char *set) { return c != '\0' && std::strchr(set, c); };
    const char *const end = bytes + size;
    for (const char *p = bytes;
         (p = static_cast<const char *>(std::memchr(p, '\x1B', std::size_t(end - p)))); ++p) {
        const char *q = p + 1;
        const auto next = [&] { return q < end ? *q : '\0'; };
        if (in(next(), "gbps"))
            return true;
        if (next() == '$') { // multibyte sets: the East Asian one only
            ++q;
            if (in(next(), "(,)-"))
                ++q;
            if (next() == '1')
                return true;
            continue;
        }
        if (!in(next(), "(,)-")) // G0 or G1
            continue;
        ++q;
        if (next() == '!') // the intermediate of Extended Latin
            ++q;
        if (in(next(), "BE234NQS"))
            return true;
    }
    return false;
}

bool holdsMarc8Escape(const std::string &text)
{
    return holdsMarc8Escape(text.data(), text.size());
}

// The length of the valid UTF-8 sequence at p[i] (of size bytes), or 0.
std::size_t utf8SequenceAt(const char *p, std::size_t size, std::size_t i)
{
    const auto b = std::uint8_t(p[i]);
    std::size_t n = 0;
    char32_t c = 0;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > size)
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = std::uint8_t(p[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (t & 0x3F);
    }
    const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

std::size_t utf8SequenceAt(const std::string &s, std::size_t i)
{
    return utf8SequenceAt(s.data(), s.size(), i);
}

bool isValidUtf8(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceAt(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Appends field bytes in the output's form, the subfield delimiter (when one is given) as 31;
// counts the sequences it had to replace. Runs of plain ASCII are copied eight at a time.
std::size_t decodeTextInto(char *const first, const char *bytes, std::size_t size,
                           TextEncoding encoding, bool utf8Output, int delimiter,
                           std::size_t &replaced, std::uint64_t *blanked)
{
    char *w = first;
    // Without a delimiter, look for 0x80 instead: a byte the high-bit test stops at anyway.
    const std::uint64_t delimiters = kEveryByte * std::uint64_t(delimiter < 0 ? 0x80 : delimiter);
    if (encoding != TextEncoding::UTF8 || !utf8Output) {
        const ByteForms &forms = byteFormsFor(encoding, utf8Output, delimiter, blanked);
        std::uint64_t blanks = 0;
#if defined(__SSE2__)
        w = decodeByTable(w, bytes, size, forms.form, delimiter, blanked, blanks);
#else
        // A byte at a time through a table, without a branch, for the eight bytes around each
        // special one: in texts with a letter beyond ASCII in every word or two, a branch
        // for each of them costs more.
        const auto put = [&](std::uint8_t b) {
            const ByteForms::Form &f = forms.form[b];
            std::memcpy(w, f.bytes, 4);
            w += f.length;
            blanks += f.blank;
        };
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            if (specialBytes(bytes + i, delimiters, blanked) == 0) {
                std::memcpy(w, bytes + i, 8);
                w += 8;
                continue;
            }
            for (std::size_t k = 0; k < 8; ++k)
                put(std::uint8_t(bytes[i + k]));
        }
        for (; i < size; ++i)
            put(std::uint8_t(bytes[i]));
#endif
        if (blanked)
            *blanked += blanks;
        return std::size_t(w - first);
    }
    const Utf8Table &table = utf8TableFor(encoding);
    for (std::size_t i = 0; i < size;) {
        if (i + 8 <= size) {
            // Eight bytes copied at once; the plain ones before a special byte count.
            const std::uint64_t special = specialBytes(bytes + i, delimiters, blanked);
            std::memcpy(w, bytes + i, 8);
            const std::size_t plain = special ? std::size_t(__builtin_ctzll(special)) / 8 : 8;
            w += plain;
            i += plain;
            if (plain == 8)
                continue;
        }
        const auto b = std::uint8_t(bytes[i]);
        if (int(b) == delimiter) {
            *w++ = kSubfieldDelimiter;
            ++i;
        } else if (blanked
                   && (b == std::uint8_t(iso2709::kRecordTerminator)
                       || b == std::uint8_t(iso2709::kFieldTerminator))) {
            *w++ = ' ';
            ++*blanked;
            ++i;
        } else if (b < 0x80 || !utf8Output) {
            *w++ = char(b);
            ++i;
        } else if (encoding == TextEncoding::UTF8) {
            const std::size_t n = utf8SequenceAt(bytes, size, i);
            if (n == 0) {
                std::memcpy(w, kReplacement, 3);
                w += 3;
                ++replaced;
                ++i;
            } else {
                std::memcpy(w, bytes + i, n);
                w += n;
                i += n;
            }
        } else {
            std::memcpy(w, table.bytes[b], 3);
            w += table.length[b];
            ++i;
        }
    }
    return std::size_t(w - first);
}

void decodeText(std::string &out, const char *bytes, std::size_t size, TextEncoding encoding,
                bool utf8Output, int delimiter, std::size_t &replaced)
{
    // Written into a scratch block that keeps its size, as growing the output string would
    // clear three bytes for every byte of input first.
    static thread_local std::string scratch;
    if (scratch.size() < decodedTextRoom(size))
        scratch.resize(decodedTextRoom(size));
    out.append(
        scratch.data(),
        decodeTextInto(scratch.data(), bytes, size, encoding, utf8Output, delimiter, replaced));
}

std::optional<TextEncoding> textEncodingFromName(const std::string &name)
{
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_')
            n += char(std::tolower(static_cast<unsigned char>(c)));
    if (n == "cp850" || n == "ibm850")
        return TextEncoding::CP850;
    if (n == "cp437" || n == "ibm437")
        return TextEncoding::CP437;
    if (n == "windows1252" || n == "cp1252")
        return TextEncoding::Windows1252;
    if (n == "iso88591" || n == "latin1")
        return TextEncoding::Latin1;
    if (n == "utf8")
        return TextEncoding::UTF8;
    return std::nullopt;
}

std::vector<TextEncoding> allTextEncodings()
{
    return {TextEncoding::CP850, TextEncoding::CP437, TextEncoding::Windows1252,
            TextEncoding::Latin1, TextEncoding::UTF8};
}

std::string textEncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::CP850:
        return "cp850";
    case TextEncoding::CP437:
        return "cp437";
    case TextEncoding::Windows1252:
        return "windows-1252";
    case TextEncoding::Latin1:
        return "iso-8859-1";
    case TextEncoding::UTF8:
        return "utf-8";
    }
    return "";
}

void EncodingGuess::add(const std::string &recordBytes)
{
    for (std::size_t i = 0; i < recordBytes.size();) {
        const auto b = std::uint8_t(recordBytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        m_dosLetters += b <= 0xBF;
        m_latinLetters += b >= 0xC0;
        const std::uint32_t c1 = b <= 0x9F;
        m_c1Bytes += c1;
        m_c1ByteSeen |= c1 << (b & 31); // bit b - 0x80 for the bytes 0x80..0x9F
        if (const std::size_t n = utf8SequenceAt(recordBytes, i); n > 1) {
            ++m_utf8Sequences;
            m_utf8C1 += n == 2 && b == 0xC2 && std::uint8_t(recordBytes[i + 1]) <= 0x9F;
            i += n;
        } else {
            ++m_invalidUtf8;
            ++i;
        }
    }
}

TextEncoding EncodingGuess::result() const
{
    // A few broken sequences among many good ones are damage in a UTF-8 export, not
    // another code page (such files exist: each bad sequence becomes U+FFFD, counted).
    if (m_invalidUtf8 == 0 || (m_utf8Sequences > 0 && m_utf8Sequences >= 10 * m_invalidUtf8))
        return TextEncoding::UTF8;
    if (m_latinLetters > m_dosLetters)
        return m_c1Bytes > 0 ? TextEncoding::Windows1252 : TextEncoding::Latin1;
    return TextEncoding::CP850;
}

EncodingGuess &EncodingGuess::operator+=(const EncodingGuess &other)
{
    m_utf8Sequences += other.m_utf8Sequences;
    m_invalidUtf8 += other.m_invalidUtf8;
    m_dosLetters += other.m_dosLetters;
    m_latinLetters += other.m_latinLetters;
    m_c1Bytes += other.m_c1Bytes;
    m_c1ByteSeen |= other.m_c1ByteSeen;
    m_utf8C1 += other.m_utf8C1;
    return *this;
}

std::optional<TextEncoding> EncodingGuess::withoutC1Controls(TextEncoding but) const
{
    if (!beyondAscii())
        return std::nullopt;
    const auto makesNone = [this](TextEncoding encoding) {
        // Broken sequences become U+FFFD, not C1 controls; a few among many good ones are
        // damage in UTF-8 texts (see result()).
        if (encoding == TextEncoding::UTF8)
            return m_utf8C1 == 0 && (m_invalidUtf8 == 0 || result() == TextEncoding::UTF8);
        const Utf8Table &table = utf8TableFor(encoding);
        for (int b = 0x80; b <= 0x9F; ++b)
            if ((m_c1ByteSeen >> (b - 0x80) & 1) && table.length[b] == 2
                && std::uint8_t(table.bytes[b][0]) == 0xC2
                && std::uint8_t(table.bytes[b][1]) <= 0x9F)
                return false;
        return true;
    };
    std::vector<TextEncoding> candidates = allTextEncodings();
    candidates.insert(candidates.begin(), result());
    for (const TextEncoding encoding : candidates)
        if (encoding != but && makesNone(encoding))
            return encoding;
    return std::nullopt;
}

bool isNonCharacter(const char *p, std::size_t n)
{
    const auto b = [p](std::size_t k) { return std::uint8_t(p[k]); };
    if (n == 3 && b(0) == 0xEF) // U+FDD0..U+FDEF (EF B7 90..AF), U+FFFE, U+FFFF (EF BF BE, BF)
        return (b(1) == 0xB7 && b(2) >= 0x90 && b(2) <= 0xAF) || (b(1) == 0xBF && b(2) >= 0xBE);
    // U+nFFFE and U+nFFFF: the last three bytes are xF BF BE or xF BF BF.
    return n == 4 && (b(1) & 0x0F) == 0x0F && b(2) == 0xBF && b(3) >= 0xBE;
}

namespace {

// The bytes of w that cleanText looks at: controls, and where the texts are UTF-8 the first
// bytes of U+0080..U+00BF (C2, for the C1 controls) and of U+D000 and beyond (ED to FF, for the
// noncharacters). As in ByteWords.h, the lowest byte marked is exact.
inline std::uint64_t bytesToLookAt(std::uint64_t w, bool utf8)
{
    const std::uint64_t controls = bytesBelow(w, 0x20);
    if (!utf8)
        return controls;
    // Below the top bit the bytes have seven bits: adding 0x13 to each carries into its top
    // bit exactly when they are 0x6D or more, and no further.
    const std::uint64_t high = w & kTopBits;
    const std::uint64_t fromEd = ((w & ~kTopBits) + kEveryByte * 0x13) & high;
    return controls | fromEd | (bytesEqualTo(w, 0xC2) & high);
}

// Where the first byte bytesToLookAt marks is, or size: most texts hold none, and are looked
// at no further.
std::size_t firstMarked(const char *p, std::size_t size, bool utf8)
{
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8)
        if (const std::uint64_t marked = bytesToLookAt(wordAt(p + i), utf8))
            return i + std::size_t(__builtin_ctzll(marked)) / 8;
    if (i == size)
        return size;
    if (size < 8) {
        // A byte at a time: a word put together from fewer bytes waits for them.
        for (; i < size; ++i) {
            const auto b = std::uint8_t(p[i]);
            if (b < 0x20 || (utf8 && (b == 0xC2 || b >= 0xED)))
                return i;
        }
        return size;
    }
    // The last few bytes in the word that ends with the text.
    const std::uint64_t marked =
        bytesToLookAt(wordAt(p + size - 8), utf8) & (~std::uint64_t(0) << 8 * (i + 8 - size));
    return marked ? size - 8 + std::size_t(__builtin_ctzll(marked)) / 8 : size;
}

// Looks at text from i on (a byte marked, or the end) for what cleanText changes, counting;
// with out, also writes the text changed into it (only once something is to change: *changed
// tells).
void scanText(const char *p, std::size_t size, std::size_t i, bool utf8, TextCounts &counts,
              std::string *out, bool *changed)
{
    std::size_t copied = 0; // p[0, copied) is in out
    const auto replace = [&](std::size_t from, std::size_t to, const char *with) {
        if (!out)
            return;
        if (!*changed) {
            out->clear();
            out->reserve(size + 16);
            *changed = true;
        }
        out->append(p + copied, from - copied);
        *out += with;
        copied = to;
    };
    while (i < size) {
        // Eight bytes at a time; the last few of a text of eight or more in the word that
        // ends with it (a mark below i dropped, where one above may be a false alarm), those
        // of a shorter text filled up with blanks.
        std::uint64_t marked;
        std::size_t first = i; // of the word looked at
        if (i + 8 <= size) {
            marked = bytesToLookAt(wordAt(p + i), utf8);
        } else if (size >= 8) {
            first = size - 8;
            marked =
                bytesToLookAt(wordAt(p + first), utf8) & (~std::uint64_t(0) << 8 * (i - first));
        } else {
            std::uint64_t w = kEveryByte * ' ';
            std::memcpy(&w, p + i, size - i);
            marked = bytesToLookAt(w, utf8);
        }
        if (marked == 0) {
            i = first + 8;
            continue;
        }
        i = first + std::size_t(__builtin_ctzll(marked)) / 8;
        const auto b = std::uint8_t(p[i]);
        if ((b >= 0x20 && b < 0x80) || (b >= 0x80 && !utf8)) {
            ++i;
            continue;
        }
        if (b >= 0x80) {
            const std::size_t n = utf8SequenceAt(p, size, i);
            if (n == 2) {
                const auto c = std::uint8_t(p[i + 1]);
                if (c <= 0x9F) {
                    const bool mark = c == 0x88 || c == 0x89 || c == 0x98 || c == 0x9C;
                    ++(mark ? counts.c1SortingMarks : counts.c1Controls);
                }
            } else if (n > 2 && isNonCharacter(p + i, n)) {
                ++counts.nonCharacters;
                replace(i, i + n, kReplacement);
            }
            i += n == 0 ? 1 : n;
            continue;
        }
        if (iso2709::isStructureByte(char(b)) || (b == 0x1B && !utf8)) {
            ++i;
            continue;
        }
        if (b == '\r' || b == '\n') {
            std::size_t end = i;
            for (; end < size && (p[end] == '\r' || p[end] == '\n'); ++end)
                ++counts.controls[std::uint8_t(p[end])];
            replace(i, end, end < size ? " " : "");
            i = end;
            continue;
        }
        ++counts.controls[b];
        replace(i, i + 1, utf8 ? kReplacement : "?");
        ++i;
    }
    if (out && *changed)
        out->append(p + copied, size - copied);
}

} // namespace

bool decodedTextsMayNeedCleaning(const std::string &recordBytes, TextEncoding encoding,
                                 bool utf8Output)
{
    // The bytes that may decode into what cleanText looks at, per encoding and output. The
    // separators decoding makes blanks or subfield delimiters; code pages 850 and 437 decode
    // nothing into C1 controls or noncharacters.
    struct Table
    {
        bool look[256];
    };
    static const auto build = [](bool utf8, bool c1) {
        Table t {};
        for (int b = 0; b < 256; ++b)
            t.look[b] = (b < 0x20 && !iso2709::isStructureByte(char(b)))
                || (utf8 && (b == 0xC2 || b >= 0xED)) || (c1 && b >= 0x80 && b <= 0x9F);
        return t;
    };
    static const Table controls = build(false, false);
    static const Table utf8 = build(true, false);
    static const Table c1 = build(false, true);
    const Table &table = !utf8Output                                                ? controls
        : encoding == TextEncoding::UTF8                                            ? utf8
        : encoding == TextEncoding::Latin1 || encoding == TextEncoding::Windows1252 ? c1
                                                                                    : controls;
    const char *const p = recordBytes.data();
    const std::size_t size = recordBytes.size();
    // Where only controls matter, words of letters beyond ASCII need no look either.
    const std::uint64_t beyondAscii = &table == &controls ? 0 : kTopBits;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, and only the bytes that may matter looked up: a record's field
    // separators are below 32 and stand in every few words.
    const __m128i belowSpace = _mm_set1_epi8(0x1F);
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        unsigned marked =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, belowSpace), v)));
        if (beyondAscii != 0)
            marked |= unsigned(_mm_movemask_epi8(v));
        for (; marked != 0; marked &= marked - 1)
            if (table.look[std::uint8_t(p[i + unsigned(__builtin_ctz(marked))])])
                return true;
    }
#endif
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t w = wordAt(p + i);
        if ((bytesBelow(w, 0x20) | (w & beyondAscii)) == 0)
            continue;
        bool look = false;
        for (std::size_t k = 0; k < 8; ++k)
            look |= table.look[std::uint8_t(p[i + k])];
        if (look)
            return true;
    }
    for (; i < size; ++i)
        if (table.look[std::uint8_t(p[i])])
            return true;
    return false;
}

bool cleanText(std::string &text, bool utf8, TextCounts &counts)
{
    const std::size_t at = firstMarked(text.data(), text.size(), utf8);
    if (at == text.size())
        return false;
    static thread_local std::string cleaned;
    bool changed = false;
    scanText(text.data(), text.size(), at, utf8, counts, &cleaned, &changed);
    if (changed)
        text.swap(cleaned);
    return true;
}

void countUnfitCharacters(const char *bytes, std::size_t size, bool utf8, TextCounts &counts)
{
    if (const std::size_t at = firstMarked(bytes, size, utf8); at < size)
        scanText(bytes, size, at, utf8, counts, nullptr, nullptr);
}

std::string controlName(unsigned code)
{
    switch (code) {
    case 0x00:
        return "NUL";
    case 0x09:
        return "TAB";
    case 0x0A:
        return "LF";
    case 0x0D:
        return "CR";
    case 0x1A:
        return "SUB";
    case 0x1B:
        return "ESC";
    }
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[code >> 4 & 15] + digits[code & 15];
}

std::uint64_t TextCounts::allControls() const
{
    std::uint64_t all = 0;
    for (const std::uint64_t n : controls)
        all += n;
    return all;
}

std::string TextCounts::controlsText() const
{
    std::vector<unsigned> codes;
    for (unsigned code = 0; code < controls.size(); ++code)
        if (controls[code] > 0)
            codes.push_back(code);
    std::stable_sort(codes.begin(), codes.end(),
                     [this](unsigned a, unsigned b) { return controls[a] > controls[b]; });
    std::string text;
    for (const unsigned code : codes)
        text +=
            (text.empty() ? "" : ", ") + std::to_string(controls[code]) + " " + controlName(code);
    return text;
}

TextCounts &TextCounts::operator+=(const TextCounts &other)
{
    for (std::size_t code = 0; code < controls.size(); ++code)
        controls[code] += other.controls[code];
    nonCharacters += other.nonCharacters;
    c1Controls += other.c1Controls;
    c1SortingMarks += other.c1SortingMarks;
    emptySubfieldsLeftOut += other.emptySubfieldsLeftOut;
    emptyFieldsLeftOut += other.emptyFieldsLeftOut;
    return *this;
}
