#pragma once

// Writes one record read from an export as a MARC 21 record, with its texts in UTF-8,
// indicators in place and lengths computed.

#include "conversion/ConversionSettings.h"
#include "records/RecordReader.h"
#include "records/TextEncoding.h"

#include <string>

struct MarcOptions
{
    // The leader cells and the input's subfield delimiter come from here.
    ConversionSettings settings;
    TextEncoding input = TextEncoding::CP850;
    bool utf8Output = true;
    bool indicatorsInText = false;
};

struct MarcRecordResult
{
    std::string bytes; // empty when the record cannot be written
    std::string error; // why not
    std::size_t replaced = 0; // input sequences that were not valid, now U+FFFD
};

MarcRecordResult writeMarcRecord(const IsoRecord &record, const MarcOptions &options);

// 001 to 009.
bool isControlTag(const std::string &tag);
