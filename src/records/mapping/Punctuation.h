#pragma once

// MARC 21 punctuation: the mark that precedes each subfield, and the period a field ends
// with, as catalogues carry them.

#include "records/MarcRecord.h"

#include <string>
#include <string_view>

// series: the record has a series statement (4XX), after which 300 ends with a period.
void punctuate(MarcField &field, bool series);

// Whether the last character of s, closing quotation marks passed over, is one of marks.
bool endsWithAny(const std::string &s, const char *marks);
