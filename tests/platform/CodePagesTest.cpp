#include "platform/CodePages.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace CodePages;

TEST(CodePages, EveryWindows1252ByteRoundTrips)
{
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(unicodeToWindows1252(windows1252ToUnicode(std::uint8_t(b))), b) << b;
}

TEST(CodePages, Windows1252KnownLetters)
{
    EXPECT_EQ(windows1252ToUnicode(0x80), U'€');
    EXPECT_EQ(windows1252ToUnicode(0x83), U'ƒ');
    EXPECT_EQ(windows1252ToUnicode(0xF1), U'ñ');
    EXPECT_EQ(toWindows1252(QStringLiteral("Español")), QByteArray("Espa\xF1ol"));
    EXPECT_EQ(fromWindows1252(QByteArray("Espa\xF1ol")), QStringLiteral("Español"));
}

TEST(CodePages, UnencodableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(unicodeToWindows1252(U'ı'), -1);
    EXPECT_EQ(toWindows1252(QStringLiteral("a€ሀb")), QByteArray("a\x80?b"));
    EXPECT_EQ(firstWindows1252Byte(QStringLiteral("ሀx")), '?');
    EXPECT_EQ(firstWindows1252Byte(QString()), -1);
    // A character outside the basic plane is one character, not two question marks.
    EXPECT_EQ(toWindows1252(QString::fromUcs4(U"\U0001F600", 1)), QByteArray("?"));
}

TEST(CodePages, Dos850GlyphsOfAnIsisExport)
{
    // CDS/ISIS exports hold accented letters in DOS code page 850.
    const struct
    {
        std::uint8_t byte;
        char32_t glyph;
    } cases[] = {
        {0x82, U'é'}, {0xA1, U'í'}, {0x87, U'ç'}, {0xA2, U'ó'}, {0xA4, U'ñ'}, {0xD5, U'ı'},
        {0xB3, U'│'}, {0xFF, 0xA0}, {0x1E, U'▲'}, {0x1D, U'↔'}, {0x1F, U'▼'}, {'^', U'^'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dos850Glyph(c.byte), c.glyph) << int(c.byte);
    EXPECT_EQ(dos850Text(QByteArray("Probl\x8Ames")), QStringLiteral("Problèmes"));
}

TEST(CodePages, Dos850ShowsEveryPrintableByteAsADistinctCharacter)
{
    // Below 32 a DOS screen repeats two glyphs (¶ and §), so only the rest is checked.
    QSet<char32_t> seen;
    for (int b = 32; b < 256; ++b)
        seen.insert(dos850Glyph(std::uint8_t(b)));
    EXPECT_EQ(seen.size(), 224);
}
