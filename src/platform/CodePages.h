#pragma once

// The two 8-bit code pages the program speaks: Windows-1252 for texts (language files,
// separator characters, leader cells) and DOS code page 850 for showing file bytes.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace CodePages {

// The Unicode character of a Windows-1252 byte. The five bytes Windows-1252 leaves
// undefined map to the C1 controls of the same value, so every byte round-trips.
char32_t windows1252ToUnicode(std::uint8_t byte);

// The Windows-1252 byte of a character, or -1 when the code page cannot hold it.
int unicodeToWindows1252(char32_t ch);

// The Unicode character that DOS code page 850 shows for a byte. Bytes below 32 and 127
// give the glyphs a DOS screen shows for them (smileys, arrows, the house).
char32_t dos850Glyph(std::uint8_t byte);

// The Unicode character of a byte in DOS code page 850 or 437 (text, not screen glyphs:
// bytes below 128 are ASCII).
char32_t dos850ToUnicode(std::uint8_t byte);
char32_t dos437ToUnicode(std::uint8_t byte);

QString fromWindows1252(const QByteArray &bytes);
// An unencodable character becomes "?".
QByteArray toWindows1252(const QString &text);

// The Windows-1252 byte of the first character of a text, "?" when it has no such byte;
// -1 for an empty text.
int firstWindows1252Byte(const QString &text);

// File bytes as a DOS screen showed them, one character per byte.
QString dos850Text(const QByteArray &bytes);

} // namespace CodePages
