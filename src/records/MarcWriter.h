#pragma once

// Writes a MarcRecord as an ISO 2709 record of MARC 21: directory, lengths and base address
// computed, indicator and subfield code counts 2, entry map 4500.

#include "records/MarcRecord.h"

#include <string>

// Appends the record to out and answers an empty text, or leaves out as it was and answers
// why the record cannot be written.
std::string appendIso2709(const MarcRecord &record, std::string &out);

// 001 to 009.
bool isControlTag(const std::string &tag);
