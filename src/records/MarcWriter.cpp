#include "records/MarcWriter.h"

#include "records/TextEncoding.h"

namespace {

constexpr char kFieldTerminator = '\x1E';
constexpr char kRecordTerminator = '\x1D';
constexpr char kSubfieldDelimiter = '\x1F';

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

MarcRecordResult writeMarcRecord(const IsoRecord &record, const MarcOptions &options)
{
    MarcRecordResult result;
    std::string data;
    data.reserve(record.bytes.size() * 2);
    std::string directory;
    directory.reserve(record.fields.size() * 12);
    const char delimiter = char(options.settings.subfieldIn);
    for (const IsoField &field : record.fields) {
        const std::size_t fieldStart = data.size();
        const char *text = record.bytes.data() + field.start;
        const std::size_t size = field.length;
        if (isControlTag(field.tag)) {
            decodeText(data, text, size, options.input, options.utf8Output, -1, result.replaced);
        } else {
            // A field that starts with its first subfield has no indicators in its text.
            std::size_t from = 0;
            if (options.indicatorsInText && size >= 2 && text[0] != delimiter
                && text[1] != delimiter) {
                data += text[0] == '#' ? ' ' : text[0];
                data += text[1] == '#' ? ' ' : text[1];
                from = 2;
            } else {
                data += "  ";
            }
            // A data field holds subfields: text before any delimiter is subfield a.
            if (from == size || (text[from] != delimiter && text[from] != kSubfieldDelimiter))
                data += "\x1F"
                        "a";
            decodeText(data, text + from, size - from, options.input, options.utf8Output,
                       std::uint8_t(delimiter), result.replaced);
        }
        data += kFieldTerminator;
        const std::size_t length = data.size() - fieldStart;
        if (length > 9999) {
            result.error = "field " + field.tag + " would be longer than 9999 bytes";
            return result;
        }
        std::string entry = field.tag.substr(0, 3) + "000000000";
        entry.resize(12, '0');
        putNumber(entry, 3, 4, length);
        putNumber(entry, 7, 5, fieldStart);
        directory += entry;
    }
    std::string leader = record.bytes.substr(0, 24);
    for (std::size_t p = 0; p < options.settings.leaderCells.size() && p < 24; ++p)
        if (const auto &cell = options.settings.leaderCells[p])
            leader[p] = char(*cell);
    leader[10] = '2';
    leader[11] = '2';
    leader.replace(20, 4, "4500");
    if (options.utf8Output)
        leader[9] = 'a';
    const std::size_t base = 24 + directory.size() + 1;
    const std::size_t length = base + data.size() + 1;
    if (length > 99999) {
        result.error = "the record would be longer than 99999 bytes";
        return result;
    }
    putNumber(leader, 0, 5, length);
    putNumber(leader, 12, 5, base);
    result.bytes.reserve(length);
    result.bytes = leader;
    result.bytes += directory;
    result.bytes += kFieldTerminator;
    result.bytes += data;
    result.bytes += kRecordTerminator;
    return result;
}
