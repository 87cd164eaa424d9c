#pragma once

// A look at any ISO 2709 file: what a reader of MARC 21 would stumble on.

#include "records/RecordReader.h"
#include "records/TextEncoding.h"

#include <cstdint>
#include <string>
#include <vector>

// What a look at any ISO 2709 file finds: its records, the bad ones, the encoding of its
// texts, whether leader/09 tells it, and whatever in a record the readers of MARC 21 (which
// take a file as it stands, by its separators 29, 30 and 31) stop at or complain about.
struct CheckReport
{
    std::uint64_t records = 0; // every record read, the bad ones too, as record mode counts
    std::uint64_t badRecords = 0;
    std::uint64_t bytesSkipped = 0;
    TextEncoding encoding = TextEncoding::UTF8;
    std::uint64_t problemCount = 0;
    std::vector<std::string> problems; // the first ones found, a bounded number

    bool clean() const { return badRecords == 0 && problemCount == 0; }
    void addProblem(std::string problem);
    std::string text() const;
};

CheckReport checkFile(const std::string &path);
CheckReport checkSource(RecordReader::Source source);
