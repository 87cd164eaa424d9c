#pragma once

// Small general routines shared by the windows.

#include <QString>

#include <cstdint>

// The integer value of a text by the rules of the classic run-time integer conversion,
// with its error position ignored: never fails; a text that is not a number gives the
// value of its leading digits (often 0). "$1E", "x1E" and "0x1E" are hexadecimal.
std::int32_t ParseCode(const QString &text);

// The display character of a code from 1 to 255, as a text of one character: codes up
// to 127 give themselves, 128 to 255 the Windows-1252 look of their DOS code page 850
// glyph. An empty text for any other code.
QString CodeToChar(int code);

// The Windows-1252 byte CodeToChar shows for a code from 1 to 255.
std::uint8_t codeToCharByte(int code);

// Cuts text at the first delimiter: head gets what lies before it and text keeps what
// follows. Without a delimiter, head gets the whole text and text becomes empty.
void SplitFirst(const QString &delimiter, QString &text, QString &head);
