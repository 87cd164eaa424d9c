/*
 * Turns records into readable text and previews the start of a file. The preview reads through a
 * source that stops after a fixed number of bytes. Mnemonic lines are shown as they are read,
 * while ISO 2709 records are first collected, then decoded, since the encoding guess draws on all
 * of them. Bad records are dropped without being counted.
 */
#include "records/RecordLines.h"

#include "platform/ByteFile.h"
#include "records/IsisDecoder.h"
#include "records/MrkFormat.h"
#include "records/RecordReader.h"

#include <algorithm>
#include <vector>

std::string recordLines(const MarcRecord &record)
{
    std::string out = record.leader + "\n";
    for (const MarcField &field : record.fields) {
        out += field.tag;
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
    InputByteFile file(path);
    std::uint64_t looked = 0;
    // Answering 0 at the cap looks like the end of the file to the readers. The cap is 4194304
    // bytes, which RecordReader's requests of 262144 reach after 16 full reads.
    auto source = [&](std::uint8_t *buffer, std::size_t capacity) -> std::size_t {
        if (looked >= kLooked)
            return 0;
        const std::size_t n =
            file.read(buffer, std::min<std::uint64_t>(capacity, kLooked - looked));
        looked += n;
        return n;
    };
    FirstRecords result;
    if (format == RecordFormat::Mrk) {
        MrkReader lines(source);
        MarcRecord record;
        // The limit is tested first, so no record is read beyond the last one shown.
        while (result.count < limit && lines.next(record, [](const BadRecord &) {})) {
            // recordLines already ends its last line, so this extra break makes the blank line
            // between records.
            result.lines += recordLines(record) + "\n";
            ++result.count;
        }
        return result;
    }
    RecordReader reader(source);
    std::vector<IsoRecord> records;
    IsoRecord record;
    while (records.size() < limit && reader.next(record, [](const BadRecord &) {}))
        records.push_back(record);

    // A MARC 21 file says when it is UTF-8; any other is decoded as its bytes suggest.
    EncodingGuess guess;
    // The guess must have seen every record before the first is decoded, so that all those without
    // the UTF-8 mark get the same encoding.
    for (const IsoRecord &r : records)
        guess.add(r.bytes);
    MarcOptions options;
    options.settings.leaderCells.clear();
    options.settings.subfieldIn = 0x1F;
    options.indicatorsInText = true;
    options.utf8Output = true;

    MarcRecord decoded;
    DecodeCounts counts;
    for (const IsoRecord &r : records) {
        // In "00714cam a2200205" byte 9 is "a", so that record is read as UTF-8 whatever the guess
        // says.
        options.input =
            r.bytes.size() > 9 && r.bytes[9] == 'a' ? TextEncoding::UTF8 : guess.result();
        decodeIsisRecord(r, options, decoded, counts);
        decoded.leader = r.bytes.substr(0, 24); // as it stands in the file
        result.lines += recordLines(decoded) + "\n";
        ++result.count;
    }
    return result;
}
