/*
 * Checks a MarcRecord and writes it as ISO 2709 bytes: leader, directory, then the fields' data.
 * Both entry points go through layOut, which looks at every field, adds up the lengths and
 * completes the leader; appendIso2709 then sizes the output once and fills directory and data side
 * by side. A problem comes back as a text, an empty one meaning success, and the caller's string
 * is then left as it was. The lengths worked out beforehand and the bytes written afterwards must
 * agree exactly.
 */
#include "records/MarcWriter.h"

#include "platform/Iso2709.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using iso2709::kEntryLength;
using iso2709::kFieldTerminator;
using iso2709::kLeaderLength;
using iso2709::kRecordTerminator;
using iso2709::kSubfieldDelimiter;

// Writes value in digits decimal digits, with leading zeros: two digits at a time, as every
// field's entry takes nine.
void putNumber(char *at, std::size_t digits, std::size_t value)
{
    // The number n stands at offset 2 * n, so 42 is read from offsets 84 and 85.
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    // Fills from the right: 123 in four digits puts "23" at offset 2, then "01" at offset 0.
    // Digits that do not fit are dropped without notice, so callers keep to the limits layOut
    // checks.
    std::size_t k = digits;
    for (; k >= 2; k -= 2, value /= 100)
        std::memcpy(at + k - 2, pairs + 2 * (value % 100), 2);
    // An odd count leaves the leftmost digit: 12345 in five digits writes "45", "23" and then this
    // "1".
    if (k == 1)
        at[0] = char('0' + value % 10);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Why a field cannot stand in a MARC 21 record as it is, or nothing.
std::string fieldProblem(const MarcField &field, SeparatorCheck separators)
{
    // The texts are searched for structure bytes only with this value; otherwise they are written
    // as the caller gives them.
    const bool look = separators == SeparatorCheck::Done;
    const std::string &tag = field.tag;
    if (!isMarcTag(tag))
        return "the tag \"" + shownBytes(tag) + "\" is not three digits";
    // Three digits, but isControl does not count it as a control field, so it would otherwise go
    // on as a data field.
    if (tag == "000")
        return "the tag 000 is not a field's";
    if (field.isControl())
        return look && holdsStructureByte(field.control)
            ? "control field " + tag + " holds a separator"
            : std::string();
    if (!isMarcIndicator(field.indicator1) || !isMarcIndicator(field.indicator2))
        return "field " + tag + " has the indicators \""
            + shownBytes(std::string {field.indicator1, field.indicator2}) + "\"";
    if (field.subfields.empty())
        return "field " + tag + " has no subfields";
    for (const MarcSubfield &subfield : field.subfields) {
        const char code = subfield.code;
        // Checked before the value, so that the message below can show the code as it is.
        if (!isMarcSubfieldCode(code))
            return "field " + tag + " has the subfield code \"" + shownBytes(std::string(1, code))
                + "\"";
        if (look && holdsStructureByte(subfield.value))
            return "field " + tag + " holds a separator in $" + code;
    }
    return {};
}

} // namespace

bool isControlTag(const std::string &tag)
{
    return tag.size() == 3 && tag[0] == '0' && tag[1] == '0' && tag[2] >= '1' && tag[2] <= '9';
}

bool isMarcTag(const std::string &tag)
{
    return tag.size() == 3 && isDigit(tag[0]) && isDigit(tag[1]) && isDigit(tag[2]);
}

bool isMarcIndicator(char c)
{
    return c == ' ' || isDigit(c) || (c >= 'a' && c <= 'z');
}

bool isMarcSubfieldCode(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z');
}

// Makes bytes fit for a message: printable ASCII stays, the rest becomes hexadecimal, as 0xE9
// becomes "\xE9".
std::string shownBytes(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        if (c >= 0x20 && c <= 0x7E) {
            text += c;
        } else {
            text += "\\x";
            // The cast comes before the shift because char may be signed, and a negative value
            // would give a negative index.
            text += digits[std::uint8_t(c) >> 4];
            text += digits[std::uint8_t(c) & 15];
        }
    }
    return text;
}

namespace {

// The bytes a field takes in the data, its terminator included.
std::size_t fieldLength(const MarcField &field)
{
    // Must count just what appendIso2709 writes, as the output is sized from it. A control field
    // is its text and the terminator.
    if (field.isControl())
        return field.control.size() + 1;
    std::size_t length = 3; // the indicators and the terminator
    // Two more for the delimiter and the code: one subfield with "abc" makes 3 + 2 + 3 = 8 bytes.
    for (const MarcSubfield &subfield : field.subfields)
        length += 2 + subfield.value.size();
    return length;
}

// Checks the record and works out its leader; answers why it cannot be written, or empty.
std::string layOut(const MarcRecord &record, SeparatorCheck separators,
                   char (&leader)[kLeaderLength], std::size_t &base, std::size_t &length)
{
    if (record.leader.size() != kLeaderLength
        || std::any_of(record.leader.begin(), record.leader.end(),
                       [](char c) { return c < 0x20 || c > 0x7E; }))
        return "the leader is not 24 printable ASCII characters";
    std::size_t dataLength = 0;
    for (const MarcField &field : record.fields) {
        if (std::string problem = fieldProblem(field, separators); !problem.empty())
            return problem;
        const std::size_t fieldBytes = fieldLength(field);
        // The directory has four digits for a field's length.
        if (fieldBytes > iso2709::kMaxFieldLength)
            return "field " + field.tag + " would be longer than 9999 bytes";
        dataLength += fieldBytes;
    }
    // The added 1 is the terminator that closes the directory: ten fields give 24 + 120 + 1 = 145.
    // The 1 in the next line is the record terminator.
    base = kLeaderLength + kEntryLength * record.fields.size() + 1;
    length = base + dataLength + 1;
    // The leader has five digits for the length. The limit also keeps every field's start within
    // the five digits of its directory entry.
    if (length > iso2709::kMaxRecordLength)
        return "the record would be longer than 99999 bytes";
    // Copied first, so that the computed cells below replace whatever the record had in them.
    std::copy(record.leader.begin(), record.leader.end(), leader);
    leader[10] = '2';
    leader[11] = '2';
    std::copy_n("4500", 4, leader + 20);
    putNumber(leader, 5, length);
    putNumber(leader + 12, 5, base);
    return {};
}

} // namespace

// Gives the leader the record would be written with, without writing it; leader changes only on
// success.
std::string iso2709Leader(const MarcRecord &record, std::string &leader, SeparatorCheck separators)
{
    char laidOut[kLeaderLength];
    std::size_t base = 0;
    std::size_t length = 0;
    std::string why = layOut(record, separators, laidOut, base, length);
    if (why.empty())
        leader.assign(laidOut, kLeaderLength);
    return why;
}

std::string appendIso2709(const MarcRecord &record, std::string &out, SeparatorCheck separators)
{
    char leader[kLeaderLength];
    std::size_t base = 0;
    std::size_t length = 0;
    // Returns before out is touched, so a refused record leaves no partial bytes behind.
    if (std::string why = layOut(record, separators, leader, base, length); !why.empty())
        return why;
    // Written in place: the record's length is known, and a byte at a time would check the
    // string's room for each.
    const std::size_t start = out.size();
    // The pointers are taken after this, since resizing may move the string's storage.
    out.resize(start + length);
    char *const first = out.data() + start;
    std::copy_n(leader, kLeaderLength, first);
    // Two places advance together: entry through the directory, data through the texts. After the
    // last field, entry stands on the byte before base and data on the record's last byte, where
    // the two closing terminators go.
    char *entry = first + kLeaderLength;
    char *data = first + base;
    std::size_t fieldStart = 0;
    for (const MarcField &field : record.fields) {
        char *const fieldFirst = data;
        if (field.isControl()) {
            data = std::copy(field.control.begin(), field.control.end(), data);
        } else {
            *data++ = field.indicator1;
            *data++ = field.indicator2;
            for (const MarcSubfield &subfield : field.subfields) {
                *data++ = kSubfieldDelimiter;
                *data++ = subfield.code;
                data = std::copy(subfield.value.begin(), subfield.value.end(), data);
            }
        }
        *data++ = kFieldTerminator;
        const std::size_t fieldBytes = std::size_t(data - fieldFirst);
        std::copy_n(field.tag.data(), 3, entry);
        putNumber(entry + 3, 4, fieldBytes);
        // Starts are counted from the base address, so the first field has 00000; after one of 8
        // bytes the next has 00008.
        putNumber(entry + 7, 5, fieldStart);
        entry += kEntryLength;
        fieldStart += fieldBytes;
    }
    *entry = kFieldTerminator;
    *data = kRecordTerminator;
    return {};
}

// Position 9 is computed only for UTF-8 output. Positions outside the leader give false.
bool recordModeComputesLeaderCell(int position, bool utf8Output)
{
    return (position >= 0 && position <= 4) || (position >= 10 && position <= 16)
        || (position >= 20 && position <= 23) || (position == 9 && utf8Output);
}
