#pragma once

// Writes a MarcRecord as an ISO 2709 record of MARC 21: directory, lengths and base address
// computed, indicator and subfield code counts 2, entry map 4500.

#include "records/MarcRecord.h"

#include <string>

// Whether the texts are looked at for separators, which no MARC 21 text may hold. A writer
// that looks at every byte anyway and marks what it finds may leave it to itself. Records
// straight from decoding an ISIS export (decodeIsisRecord, then moveInvalidControlFields)
// cannot hold any, as decoding makes each one a blank or the start of a subfield: their
// texts need no look, and only theirs (a profile's mapping or mnemonic lines make texts
// that do).
enum class SeparatorCheck { Done, LeftToTheWriter, NoneCanStandAfterDecoding };

// Appends the record to out and answers an empty text, or leaves out as it was and answers
// why the record cannot be written.
std::string appendIso2709(const MarcRecord &record, std::string &out,
                          SeparatorCheck separators = SeparatorCheck::Done);

// Sets leader to the one the record has in ISO 2709 (its lengths, base address, 10-11 and
// 20-23) without writing the record, and answers an empty text; or leaves it and answers
// why the record cannot be written, as appendIso2709 would.
std::string iso2709Leader(const MarcRecord &record, std::string &leader,
                          SeparatorCheck separators = SeparatorCheck::Done);

// Whether the writer (record mode) computes leader/position (from 0) itself, whatever the leader
// cells say: the record length (00-04), 10-11, the base address (12-16), the entry map (20-23), and
// 09 when the output is UTF-8.
bool recordModeComputesLeaderCell(int position, bool utf8Output);

// What MARC 21 allows: tags of three digits (001 to 009 control fields), indicators that
// are a blank, a digit or a small letter, subfield codes that are a small letter or a digit.
bool isControlTag(const std::string &tag);
bool isMarcTag(const std::string &tag);
bool isMarcIndicator(char c);
bool isMarcSubfieldCode(char c);

// Bytes as a message shows them: those that are not printable ASCII as \xHH.
std::string shownBytes(const std::string &bytes);
