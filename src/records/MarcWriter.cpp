#include "records/MarcWriter.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char kFieldTerminator = '\x1E';
constexpr char kRecordTerminator = '\x1D';
constexpr char kSubfieldDelimiter = '\x1F';
constexpr std::size_t kLeaderLength = 24;

void putNumber(std::string &s, std::size_t at, std::size_t digits, std::size_t value)
{
    for (std::size_t k = digits; k-- > 0; value /= 10)
        s[at + k] = char('0' + value % 10);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool holdsSeparator(const std::string &text)
{
    // A plain loop: find_first_of searches its set once for every byte of the text.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == '\x1D' || c == '\x1E' || c == '\x1F'; });
}

// Why a field cannot stand in a MARC 21 record as it is, or nothing.
std::string fieldProblem(const MarcField &field)
{
    const std::string &tag = field.tag;
    if (!isMarcTag(tag))
        return "the tag \"" + shownBytes(tag) + "\" is not three digits";
    if (tag == "000")
        return "the tag 000 is not a field's";
    if (field.isControl())
        return holdsSeparator(field.control) ? "control field " + tag + " holds a separator"
                                             : std::string();
    if (!isMarcIndicator(field.indicator1) || !isMarcIndicator(field.indicator2))
        return "field " + tag + " has the indicators \""
            + shownBytes(std::string {field.indicator1, field.indicator2}) + "\"";
    if (field.subfields.empty())
        return "field " + tag + " has no subfields";
    for (const MarcSubfield &subfield : field.subfields) {
        const char code = subfield.code;
        if (!isMarcSubfieldCode(code))
            return "field " + tag + " has the subfield code \"" + shownBytes(std::string(1, code))
                + "\"";
        if (holdsSeparator(subfield.value))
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

std::string shownBytes(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        if (c >= 0x20 && c <= 0x7E) {
            text += c;
        } else {
            text += "\\x";
            text += digits[std::uint8_t(c) >> 4];
            text += digits[std::uint8_t(c) & 15];
        }
    }
    return text;
}

std::string appendIso2709(const MarcRecord &record, std::string &out)
{
    // The fields go into scratch blocks that keep their size from record to record.
    static thread_local std::string data;
    static thread_local std::string directory;
    data.clear();
    directory.clear();
    if (record.leader.size() != kLeaderLength
        || std::any_of(record.leader.begin(), record.leader.end(),
                       [](char c) { return c < 0x20 || c > 0x7E; }))
        return "the leader is not 24 printable ASCII characters";
    for (const MarcField &field : record.fields) {
        if (std::string problem = fieldProblem(field); !problem.empty())
            return problem;
        const std::size_t fieldStart = data.size();
        if (field.isControl()) {
            data += field.control;
        } else {
            data += field.indicator1;
            data += field.indicator2;
            for (const MarcSubfield &subfield : field.subfields) {
                data += kSubfieldDelimiter;
                data += subfield.code;
                data += subfield.value;
            }
        }
        data += kFieldTerminator;
        const std::size_t length = data.size() - fieldStart;
        if (length > 9999)
            return "field " + field.tag + " would be longer than 9999 bytes";
        std::string entry = field.tag.substr(0, 3) + "000000000";
        entry.resize(12, '0');
        putNumber(entry, 3, 4, length);
        putNumber(entry, 7, 5, fieldStart);
        directory += entry;
    }
    const std::size_t base = kLeaderLength + directory.size() + 1;
    const std::size_t length = base + data.size() + 1;
    if (length > 99999)
        return "the record would be longer than 99999 bytes";
    std::string leader = record.leader;
    leader[10] = '2';
    leader[11] = '2';
    leader.replace(20, 4, "4500");
    putNumber(leader, 0, 5, length);
    putNumber(leader, 12, 5, base);
    out.reserve(out.size() + length);
    out += leader;
    out += directory;
    out += kFieldTerminator;
    out += data;
    out += kRecordTerminator;
    return {};
}
