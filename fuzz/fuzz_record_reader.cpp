// libFuzzer target: the record reader and the MARC writer on any bytes. It stops on a crash,
// a hang, a sanitizer report, or a byte the reader lost.

#include "records/IsisDecoder.h"
#include "records/MarcWriter.h"
#include "records/RecordCheck.h"
#include "records/RecordConversion.h"
#include "records/RecordReader.h"

#include <cstdlib>
#include <cstring>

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
    std::uint64_t good = 0;
    while (reader.next(record, [&](const BadRecord &b) {
        accounted += b.bytes.size();
        bad += b.firstPiece;
    })) {
        ++good;
        accounted += record.rawLength;
        MarcRecord marc;
        DecodeCounts counts;
        decodeIsisRecord(record, options, marc, counts);
        std::string bytes;
        if (appendIso2709(marc, bytes).empty() && std::stoul(bytes.substr(0, 5)) != bytes.size())
            std::abort();
    }
    accounted += reader.bytesSkipped();
    if (accounted != size || reader.recordsRead() != good + bad)
        std::abort();
    return 0;
}
