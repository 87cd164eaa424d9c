/*
 * Rebuilds a record from damaged bytes in one run from front to back. Line breaks go out first,
 * then the directory is read for tags and lengths, then the data after it is cut into fields at
 * separators that really stand there. The directory's start positions must be digits but are
 * otherwise ignored: each field begins right after the separator that ended the one before, so the
 * order of the entries decides which text gets which tag.
 */
#include "records/RecordSalvage.h"

#include "platform/Iso2709.h"

#include <cstdlib>

namespace {

bool isDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// The separators of ISIS exports: the ISO ones, or "#" for both.
bool isFieldSeparator(char c)
{
    return c == '\x1E' || c == '#';
}

bool isRecordSeparator(char c)
{
    return c == '\x1D' || c == '#';
}

} // namespace

std::optional<IsoRecord> salvageIsoRecord(std::string_view bytesAsInFile)
{
    IsoRecord record;
    record.bytes.reserve(bytesAsInFile.size());
    for (char c : bytesAsInFile)
        if (c != '\n' && c != '\r')
            record.bytes += c;
    const std::string &b = record.bytes;
    constexpr std::size_t kLeader = iso2709::kLeaderLength;
    constexpr std::size_t kEntry = 12;

    // The directory: entries of three digits of tag, four of length and five of start.
    struct Entry
    {
        std::string_view tag;
        std::size_t length;
    };
    std::vector<Entry> entries;
    std::size_t at = kLeader;
    // Nothing counts the entries beforehand: reading stops at the first 12 bytes that are not all
    // digits, or when fewer than 12 are left. Bytes shorter than a leader give no entry and so no
    // record.
    while (at + kEntry <= b.size() && isDigits(std::string_view(b).substr(at, kEntry))) {
        entries.push_back({std::string_view(b).substr(at, 3),
                           std::size_t(std::strtoul(b.substr(at + 3, 4).c_str(), nullptr, 10))});
        at += kEntry;
    }
    if (entries.empty() || at >= b.size() || !isFieldSeparator(b[at]))
        return std::nullopt;
    const char fieldSeparator = b[at];
    std::size_t end = b.size();
    // The size test keeps a "#" that closes the directory from being taken for the record
    // separator as well when no data follows it.
    if (end > at + 1 && isRecordSeparator(b[end - 1]))
        record.recordSeparator = std::uint8_t(b[--end]);
    record.fieldSeparator = std::uint8_t(fieldSeparator);

    std::size_t start = at + 1;
    for (std::size_t i = 0; i < entries.size() && start <= end; ++i) {
        std::size_t fieldEnd = end;
        if (i + 1 < entries.size()) {
            // The separator nearest to where the length says the field ends; none: the
            // field runs to the end, and no field follows it.
            const std::size_t said = start + entries[i].length - 1;
            std::size_t best = std::string::npos;
            for (std::size_t c = start; c < end; ++c) {
                if (b[c] != fieldSeparator)
                    continue;
                // With start 40 and length 10 the separator is expected at 49; of separators at 47
                // and 52 the first wins, 2 away against 3. On a tie the earlier one stays.
                const std::size_t distance = c > said ? c - said : said - c;
                if (best == std::string::npos
                    || distance < (best > said ? best - said : said - best))
                    best = c;
                if (c > said)
                    break; // those after it lie farther
            }
            if (best != std::string::npos)
                fieldEnd = best;
        } else if (fieldEnd > start && b[fieldEnd - 1] == fieldSeparator) {
            --fieldEnd;
        }
        IsoField &field = record.fields.emplace_back();
        for (std::size_t k = 0; k < 3; ++k)
            field.tagBytes[k] = entries[i].tag[k];
        field.tagSize = 3;
        field.start = std::uint32_t(start);
        field.length = std::uint32_t(fieldEnd - start);
        if (fieldEnd == end)
            break;
        start = fieldEnd + 1;
    }
    return record;
}
