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
    // What in the texts of the records no MARC 21 record should hold, though its structure
    // reads: C0 controls besides the separators (and ESC where the texts are not UTF-8),
    // and in UTF-8 records noncharacters and C1 controls (but the marks sorting passes
    // over); counted apart from the problems of structure, in this many fields.
    TextCounts texts;
    std::uint64_t fieldsWithUnfitTexts = 0;
    std::vector<std::string> problems; // the first ones found, a bounded number

    bool clean() const { return badRecords == 0 && problemCount == 0 && fieldsWithUnfitTexts == 0; }
    void addProblem(std::string problem);
    // A field whose text holds what it should not, with what that is.
    void addUnfitText(const std::string &where, const TextCounts &found);
    std::string text() const;
};

CheckReport checkFile(const std::string &path);
CheckReport checkSource(RecordReader::Source source);
