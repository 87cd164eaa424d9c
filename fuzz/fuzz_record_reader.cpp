// libFuzzer target: the record reader, the decoder and the MARC writer on any bytes. It
// stops on a crash, a hang, a sanitizer report, a byte the reader lost, or a written record
// that does not read back into the fields it was written from or that our check finds fault
// with.

#include "records/IsisDecoder.h"
#include "records/MarcWriter.h"
#include "records/RecordCheck.h"
#include "records/RecordFormat.h"
#include "records/RecordReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void fail(const char *what, const std::string &detail = {})
{
    std::fprintf(stderr, "fuzz_record_reader: %s %s\n", what, detail.c_str());
    std::abort();
}

// A field's bytes in ISO 2709, without its terminator.
std::string fieldBytes(const MarcField &field)
{
    if (field.isControl())
        return field.control;
    std::string bytes {field.indicator1, field.indicator2};
    for (const MarcSubfield &subfield : field.subfields)
        bytes += '\x1F' + std::string(1, subfield.code) + subfield.value;
    return bytes;
}

RecordReader::Source sourceOver(const std::string &bytes, std::size_t &at)
{
    return [&bytes, &at](std::uint8_t *buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    };
}

// The record as written reads back, whole and alone, into the same fields, and the check
// finds nothing wrong with it but the C1 controls that decoding made (and record mode keeps,
// counted: a sign of the wrong code page, which the fuzzer picks at random).
void checkRoundTrip(const MarcRecord &marc, const std::string &written)
{
    std::size_t at = 0;
    RecordReader reader(sourceOver(written, at));
    IsoRecord back;
    std::size_t bad = 0;
    if (!reader.next(back, [&](const BadRecord &) { ++bad; }) || bad > 0)
        fail("a written record does not read back");
    if (back.bytes != written || back.fields.size() != marc.fields.size())
        fail("a written record reads back otherwise");
    for (std::size_t i = 0; i < marc.fields.size(); ++i)
        if (back.fields[i].tag() != marc.fields[i].tag
            || back.fieldData(back.fields[i]) != fieldBytes(marc.fields[i]))
            fail("a field reads back otherwise:", marc.fields[i].tag);
    if (reader.next(back, [&](const BadRecord &) { ++bad; }) || bad > 0)
        fail("a written record reads back as more than one");
    std::size_t from = 0;
    const CheckReport check = checkSource(sourceOver(written, from));
    const bool onlyC1 = check.badRecords == 0 && check.problemCount == 0
        && check.texts.allControls() == 0 && check.texts.nonCharacters == 0;
    if (!(check.clean() || onlyC1) || check.records != 1)
        fail("the check finds fault with a written record:", check.text());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::size_t at = 0;
    // Small and uneven pieces, so records straddle every refill.
    RecordReader reader([&](std::uint8_t *buffer, std::size_t capacity) {
        const std::size_t n = std::min({capacity, size - at, std::size_t(1 + at % 97)});
        std::memcpy(buffer, data + at, n);
        at += n;
        return n;
    });
    std::uint64_t accounted = 0;
    std::uint64_t bad = 0;
    IsoRecord record;
    MarcOptions options;
    options.indicatorsInText = size % 2 == 0;
    options.input = TextEncoding(size % 5);
    // The input's delimiter, and now and then every leader byte passed through.
    options.subfieldDelimiter = size % 3 == 0 ? '$' : '^';
    if (size % 7 == 3)
        for (LeaderCell &cell : options.leaderCells)
            cell.reset();
    std::uint64_t good = 0;
    MarcRecord marc;
    std::string written;
    while (reader.next(record, [&](const BadRecord &b) {
        accounted += b.bytes.size();
        bad += b.firstPiece;
    })) {
        ++good;
        accounted += record.rawLength;
        DecodeCounts counts;
        decodeIsisRecord(record, options, marc, counts);
        finishRecord(marc, counts);
        written.clear();
        // Written as record mode writes it: its texts cleaned first.
        std::uint64_t replaced = 0;
        TextCounts cleaned;
        if (appendRecord(RecordFormat::Marc, marc, written, replaced, cleaned).empty()) {
            if (std::stoul(written.substr(0, 5)) != written.size())
                fail("a written record's length is wrong");
            checkRoundTrip(marc, written);
        }
    }
    accounted += reader.bytesSkipped();
    if (accounted != size || reader.recordsRead() != good + bad)
        fail("bytes or records were lost");
    return 0;
}
