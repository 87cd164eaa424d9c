/*
 * Turns typed numbers into integers, character codes into the text that shows them, and cuts
 * strings at a delimiter. The functions keep no state and need no order of calls. For display,
 * CodeToChar checks the range, codeToCharByte picks the Windows-1252 byte, from kHighCodeChars for
 * the upper half, and CodePages turns that byte into Unicode.
 */
#include "platform/FunGen.h"

#include "platform/CodePages.h"

namespace {

// Codes 128..255 as Windows-1252 bytes: the character showing the code's DOS 850 glyph,
// or a look-alike where Windows-1252 has none ("_" shades and blocks, "¦" vertical box
// lines, "+" box corners, "-" horizontal lines, "i" the dotless i, blank the no-break space).
constexpr std::uint8_t kHighCodeChars[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x5F, 0x5F, 0x5F, 0xA6, 0xA6, 0xC1, 0xC2, 0xC0, 0xA9, 0xA6, 0xA6, 0x2B, 0x2B, 0xA2, 0xA5, 0x2B,
    0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0xE3, 0xC3, 0x2B, 0x2B, 0x2D, 0x2D, 0xA6, 0x2D, 0x2B, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x69, 0xCD, 0xCE, 0xCF, 0x2B, 0x2B, 0x5F, 0x5F, 0xA6, 0xCC, 0x5F,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x5F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x5F, 0x20,
};

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

std::int32_t ParseCode(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;

    bool negative = false;
    bool hex = false;
    // A sign and a hexadecimal prefix exclude each other: after the "-" of "-$1E" the "$" is no
    // digit, so the result is 0.
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    } else if (i < n
               && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x')
                   || text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0')
               && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }

    std::uint64_t value = 0;
    qsizetype digits = 0;
    bool failed = false;
    for (; i < n; ++i) {
        const int digit = hex
            ? hexDigit(text[i])
            : (text[i].isDigit() && text[i].unicode() < 128 ? text[i].unicode() - '0' : -1);
        // Tested before the multiplication, so a hexadecimal value stays within 32 bits and a
        // decimal one ends at 2147483649 at most. "99999999999" stops at its tenth digit and gives
        // 999999999.
        if (digit < 0 || value > (hex ? 268435455u : 214748364u)) {
            failed = true;
            break;
        }
        value = value * (hex ? 16 : 10) + std::uint64_t(digit);
        ++digits;
    }
    if (digits == 0)
        return 0;
    if (!failed && !hex) {
        const std::int64_t signedValue = negative ? -std::int64_t(value) : std::int64_t(value);
        // A decimal out of range falls through to the 32-bit cast: "2147483648" becomes
        // -2147483648.
        if (signedValue >= INT32_MIN && signedValue <= INT32_MAX)
            return std::int32_t(signedValue);
    }
    // A hexadecimal value, or a failure: the digits taken, without the sign, in 32 bits.
    return std::int32_t(std::uint32_t(value));
}

std::uint8_t codeToCharByte(int code)
{
    // The code must not exceed 255, the table's last entry; 128 reads entry 0, which is 0xC7.
    return code >= 128 ? kHighCodeChars[code - 128] : std::uint8_t(code);
}

QString CodeToChar(int code)
{
    if (code < 1 || code > 255)
        return QString();
    // The byte is not yet the character: code 159 gives 0x83, which is U+0192.
    return QString(QChar(char16_t(CodePages::windows1252ToUnicode(codeToCharByte(code)))));
}

void SplitFirst(const QString &delimiter, QString &text, QString &head)
{
    const qsizetype at = text.indexOf(delimiter);
    if (at < 0) {
        head = text;
        text.clear();
        return;
    }
    // The head is taken while text is still whole, so the two must be different strings. "a,b,c"
    // cut at "," gives "a" and leaves "b,c"; "a," leaves text empty, just as "a" does.
    head = text.left(at);
    text = text.mid(at + delimiter.size());
}
