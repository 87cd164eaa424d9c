#pragma once

// Records in the lines librarians read them in: the leader on a line of its own, then one
// line per field, the tag, the two indicators and each subfield as "$code text":
//
//     00714cam a2200205 a 4500
//     001 ocm12345
//     245 10 $a Problèmes de linguistique générale / $c Émile Benveniste.

#include "records/MarcRecord.h"
#include "records/RecordFormat.h"

#include <cstddef>
#include <string>

std::string recordLines(const MarcRecord &record);

// What the first records of an ISO 2709 file hold.
struct FirstRecords
{
    std::size_t count = 0; // records shown
    std::string lines; // UTF-8, a blank line after each record
};

// The first `limit` records of a file of the format, as lines (see openRecordSource).
// Throws EInOutError when the file cannot be read.
FirstRecords firstRecordLines(const std::string &path, RecordFormat format, std::size_t limit);
