#pragma once

// Turns a record read from an ISIS export into a MarcRecord that still has the database's
// own tags: texts decoded into UTF-8 (or kept in the export's code page), subfields split at
// the export's delimiter, indicators taken from the text when asked, and bytes that would
// end a field, a record or a subfield where they stand made into plain text.

#include "conversion/ConversionSettings.h"
#include "records/MarcRecord.h"
#include "records/RecordReader.h"
#include "records/TextEncoding.h"

#include <cstdint>

struct MarcOptions
{
    // The leader cells and the input's subfield delimiter come from here.
    ConversionSettings settings;
    TextEncoding input = TextEncoding::CP850;
    bool utf8Output = true;
    bool indicatorsInText = false;
};

// What decoding had to change, for the report.
struct DecodeCounts
{
    std::uint64_t replaced = 0; // input sequences that were not valid, now U+FFFD

    DecodeCounts &operator+=(const DecodeCounts &other)
    {
        replaced += other.replaced;
        return *this;
    }
};

// Fills out (whose storage is reused) from record; adds what it changed to counts.
void decodeIsisRecord(const IsoRecord &record, const MarcOptions &options, MarcRecord &out,
                      DecodeCounts &counts);
