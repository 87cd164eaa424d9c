#include "platform/FunGen.h"

#include "platform/CodePages.h"

#include <gtest/gtest.h>

TEST(ParseCode, FollowsTheIntegerConversionRules)
{
    const struct
    {
        const char *text;
        std::int32_t value;
    } cases[] = {
        {"30", 30},
        {" 30", 30},
        {"30 ", 30}, // a trailing blank stops the conversion after the digits
        {"3O", 3}, // digit three, letter O
        {"abc", 0},
        {"-5", -5},
        {"+7", 7},
        {"-5x", 5}, // a failure drops the sign
        {"$1E", 30},
        {"0x1F", 31},
        {"x1f", 31},
        {"X10", 16},
        {"", 0},
        {"   ", 0},
        {"-", 0},
        {"$", 0},
        {"0x", 0},
        {"\t30", 0}, // only the blank is skipped
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MIN}, // out of range: the digits taken, in 32 bits
        {"99999999999", 999999999}, // the tenth digit would overflow and stops it
        {"$FFFFFFFF", -1}, // hexadecimal is taken as its 32 bits
        {"$123456789", 0x12345678},
        {"-$5", 0}, // after a sign only decimal digits
        {"1e3", 1},
        {"２", 0}, // a full-width digit is not a digit
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseCode(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

namespace {

// What the display table must hold for a code from 128, built from the DOS 850 glyph and
// the look-alike rules, independently of the table itself.
std::uint8_t expectedHighChar(int code)
{
    switch (code) {
    case 176:
    case 177:
    case 178:
    case 219:
    case 220:
    case 223:
    case 242:
    case 254:
        return '_';
    case 179:
    case 180:
    case 185:
    case 186:
    case 204:
        return 0xA6;
    case 187:
    case 188:
    case 191:
    case 192:
    case 195:
    case 197:
    case 200:
    case 201:
    case 206:
    case 217:
    case 218:
        return '+';
    case 193:
    case 194:
    case 196:
    case 202:
    case 203:
    case 205:
        return '-';
    case 213:
        return 'i';
    case 255:
        return ' ';
    }
    const int byte = CodePages::unicodeToWindows1252(CodePages::dos850Glyph(std::uint8_t(code)));
    return std::uint8_t(byte);
}

} // namespace

TEST(CodeToChar, GivesEveryCodeItsDisplayCharacter)
{
    for (int code = 1; code <= 127; ++code)
        EXPECT_EQ(CodeToChar(code), QString(QChar(code))) << code;
    for (int code = 128; code <= 255; ++code) {
        EXPECT_EQ(codeToCharByte(code), expectedHighChar(code)) << code;
        EXPECT_EQ(CodePages::toWindows1252(CodeToChar(code)),
                  QByteArray(1, char(expectedHighChar(code))))
            << code;
    }
}

TEST(CodeToChar, SpotValuesOfTheTable)
{
    EXPECT_EQ(codeToCharByte(129), 0xFC);
    EXPECT_EQ(codeToCharByte(159), 0x83);
    EXPECT_EQ(codeToCharByte(255), 0x20);
    EXPECT_EQ(CodeToChar(164), QStringLiteral("ñ"));
    EXPECT_TRUE(CodeToChar(0).isEmpty());
    EXPECT_TRUE(CodeToChar(256).isEmpty());
}
