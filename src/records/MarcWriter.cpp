#include "records/MarcWriter.h"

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

} // namespace

bool isControlTag(const std::string &tag)
{
    return tag.size() == 3 && tag[0] == '0' && tag[1] == '0' && tag[2] >= '1' && tag[2] <= '9';
}

std::string appendIso2709(const MarcRecord &record, std::string &out)
{
    // The fields go into scratch blocks that keep their size from record to record.
    static thread_local std::string data;
    static thread_local std::string directory;
    data.clear();
    directory.clear();
    for (const MarcField &field : record.fields) {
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
    leader.resize(kLeaderLength, ' ');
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
