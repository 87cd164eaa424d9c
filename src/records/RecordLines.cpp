/*
 * Turns parsed records into readable text: recordLines lays out one record, and firstRecordLines
 * pulls records from a file one at a time and joins their lines.
 */
#include "records/RecordLines.h"

#include "records/RecordSource.h"

std::string recordLines(const MarcRecord &record)
{
    std::string out = record.leader + "\n";
    for (const MarcField &field : record.fields) {
        out += field.tag;
        // Control fields carry plain text without indicators or subfields, so the two kinds need
        // separate layouts.
        if (field.isControl()) {
            out += ' ';
            out += field.control;
        } else {
            out += ' ';
            out += field.indicator1;
            out += field.indicator2;
            for (const MarcSubfield &subfield : field.subfields) {
                out += " $";
                out += subfield.code;
                out += ' ';
                out += subfield.value;
            }
        }
        out += '\n';
    }
    return out;
}

FirstRecords firstRecordLines(const std::string &path, RecordFormat format, std::size_t limit)
{
    // A file with no record in its first megabytes is not searched to its end.
    constexpr std::uint64_t kLooked = 4 << 20;
    const std::unique_ptr<RecordSource> source = openRecordSource(path, format, kLooked);
    FirstRecords result;
    MarcRecord record;
    // The count is tested before next, so a limit of 0 reads no record.
    while (result.count < limit && source->next(record)) {
        // recordLines already ends in a newline; this second one makes the blank line.
        result.lines += recordLines(record) + "\n";
        ++result.count;
    }
    return result;
}
