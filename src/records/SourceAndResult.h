#pragma once

// One record of a record-mode run's input seen two ways: as it was read (the ISIS record,
// its fields named by the database's field definitions) and as the run made it (its
// MARC 21 record), read with the run's own options, decoding and profile, so that what the
// window shows of a record is what the run wrote for it.

#include "records/RecordConversion.h"

#include <cstdint>
#include <memory>
#include <string>

struct SourceAndResult
{
    std::uint64_t number = 0; // as the run numbers it: 1 for the first, bad ones included
    std::uint64_t offset = 0; // of its first byte in the input
    // The record as read, one line per field: "024 [Title] ^aProblèmes…"; its texts decoded
    // as the run decoded them, the subfield delimiters kept. For a bad record, what its bytes
    // still hold (see salvageIsoRecord); empty when they hold no record at all.
    std::string source;
    // The MARC 21 record in the lines the window shows ("245 10 $a Problèmes…"); for a bad
    // record, what it became as far as it got.
    std::string result;
    std::string problem; // why the record is bad; empty for a record written
};

class SourceAndResultReader
{
public:
    // Opens the run's input (its first, when it had several) as the run read it: the
    // encoding it found is best given in run.encoding; without it, it is found from the
    // first records as a run finds it. Throws EInOutError when the input cannot be read and
    // ProfileError for a profile that cannot be used.
    explicit SourceAndResultReader(const RecordModeOptions &run);
    ~SourceAndResultReader();
    SourceAndResultReader(const SourceAndResultReader &) = delete;
    SourceAndResultReader &operator=(const SourceAndResultReader &) = delete;

    // The record numbered `number`, or the first after it when there is none of that number
    // (a master file's MFNs of deleted records); false when the input ends before. Reading on
    // from the last record is quick; going back reads the input again from its start.
    bool read(std::uint64_t number, SourceAndResult &out);

    // The field definitions' names found, by ISIS tag; empty without a table.
    std::size_t namesKnown() const;

private:
    struct State;
    std::unique_ptr<State> m;
};
