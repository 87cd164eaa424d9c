#pragma once

// Record mode over whole files: read, convert, write, and account for every record.

#include "records/MarcWriter.h"
#include "records/RecordReader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct RecordModeReport
{
    std::uint64_t recordsRead = 0;
    std::uint64_t recordsWritten = 0;
    std::uint64_t bytesSkipped = 0;
    std::uint64_t charactersReplaced = 0;
    std::string encoding;
    std::map<std::string, std::uint64_t> badByReason;
    std::vector<BadRecord> bad; // without their bytes

    std::uint64_t badRecords() const { return recordsRead - recordsWritten; }
    std::string text() const;
    std::string json() const;
};

// Converts a whole file in record mode. badPath, when not empty, receives every bad record
// as it stood. With no encoding given, it is guessed (a first pass over a file; from the
// first record on a pipe). Throws EInOutError for file failures.
RecordModeReport convertRecords(const std::string &inputPath, const std::string &outputPath,
                                const std::string &badPath, MarcOptions options,
                                std::optional<TextEncoding> encoding);
