#pragma once

// What a bad record's bytes still hold, read as leniently as a person would: for writing bad
// records as lines to be corrected by hand, and for showing them beside their reason.

#include "records/RecordReader.h"

#include <optional>
#include <string_view>

// The record in the bytes of a bad ISO 2709 record as it stood in its file (line breaks and
// all): the line breaks taken out, the leader as the first 24 bytes, the fields that the
// directory names, each ending at the field separator nearest to where its length says it
// ends, so that lengths that lie by a few bytes (texts recoded after the export) still give
// the fields. Nothing when the bytes hold no leader and directory ended by a field separator.
// The fields found are a guess to be checked, not a record to trust.
std::optional<IsoRecord> salvageIsoRecord(std::string_view bytesAsInFile);
