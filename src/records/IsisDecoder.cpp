#include "records/IsisDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kSubfieldDelimiter = '\x1F';

// Splits decoded data-field text, whose subfield delimiters are 31, into subfields; text
// before the first delimiter is subfield a. Reuses the storage of the subfields there are.
void splitSubfields(const std::string &text, std::vector<MarcSubfield> &subfields)
{
    std::size_t count = 0;
    const auto add = [&](char code, std::size_t from, std::size_t to) {
        if (count == subfields.size())
            subfields.emplace_back();
        subfields[count].code = code;
        subfields[count].value.assign(text, from, to - from);
        ++count;
    };
    const auto nextDelimiter = [&](std::size_t from) {
        const std::size_t at = text.find(kSubfieldDelimiter, from);
        return at == std::string::npos ? text.size() : at;
    };
    std::size_t at = 0;
    if (text.empty() || text[0] != kSubfieldDelimiter) {
        at = nextDelimiter(0);
        add('a', 0, at);
    }
    while (at < text.size()) {
        const std::size_t end = nextDelimiter(at + 1);
        if (end > at + 1)
            add(text[at + 1], at + 2, end);
        at = end;
    }
    subfields.resize(count);
}

} // namespace

void decodeIsisRecord(const IsoRecord &record, const MarcOptions &options, MarcRecord &out,
                      DecodeCounts &counts)
{
    out.leader.assign(record.bytes, 0, 24);
    const auto &cells = options.settings.leaderCells;
    for (std::size_t p = 0; p < cells.size() && p < out.leader.size(); ++p)
        if (cells[p])
            out.leader[p] = char(*cells[p]);
    if (options.utf8Output)
        out.leader[9] = 'a';

    const char delimiter = char(options.settings.subfieldIn);
    static thread_local std::string decoded;
    std::size_t replaced = 0;
    out.fields.resize(record.fields.size());
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        const IsoField &in = record.fields[i];
        MarcField &field = out.fields[i];
        field.tag = in.tag;
        field.control.clear();
        field.indicator1 = field.indicator2 = ' ';
        const char *text = record.bytes.data() + in.start;
        const std::size_t size = in.length;
        if (field.isControl()) {
            field.subfields.clear();
            decodeText(field.control, text, size, options.input, options.utf8Output, -1, replaced);
            continue;
        }
        // A field that starts with its first subfield has no indicators in its text.
        std::size_t from = 0;
        if (options.indicatorsInText && size >= 2 && text[0] != delimiter && text[1] != delimiter) {
            field.indicator1 = text[0] == '#' ? ' ' : text[0];
            field.indicator2 = text[1] == '#' ? ' ' : text[1];
            from = 2;
        }
        decoded.clear();
        decodeText(decoded, text + from, size - from, options.input, options.utf8Output,
                   std::uint8_t(delimiter), replaced);
        splitSubfields(decoded, field.subfields);
    }
    counts.replaced += replaced;
}
