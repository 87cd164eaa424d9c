#pragma once

// The forms record mode writes (and reads): ISO 2709, MARC 21 XML and the mnemonic lines.

#include "records/MarcRecord.h"
#include "records/MarcWriter.h"
#include "records/TextEncoding.h"

#include <cstdint>
#include <optional>
#include <string>

enum class RecordFormat { Marc, MarcXml, Mrk };

// "marc", "marcxml", "mrk" (letter case does not matter).
std::optional<RecordFormat> recordFormatFromName(const std::string &name);
std::string recordFormatName(RecordFormat format);

// The extension files of the format usually have, with its dot: ".mrc", ".xml", ".mrk".
std::string recordFormatExtension(RecordFormat format);
// The format a file name's extension names, in any letter case: ".mrc" and ".iso" ISO 2709,
// ".xml" MARC 21 XML, ".mrk" the mnemonic lines; nothing for any other extension or none.
std::optional<RecordFormat> recordFormatOfFileName(const std::string &fileName);

// What a file of the format holds before its first record and after its last.
std::string formatStart(RecordFormat format);
std::string formatEnd(RecordFormat format);

// Makes every text of the record fit to stand in a MARC 21 record (cleanText: controls,
// noncharacters), as UTF-8 when leader/09 says "a"; adds what it changed to counts.
// Answers whether it found anything to count.
bool cleanRecordTexts(MarcRecord &record, TextCounts &counts);

// Appends the record in the format and answers an empty text, or leaves out as it was and
// answers why the record cannot be written. Its texts are cleaned first (cleanRecordTexts,
// counted in cleaned when the record is written), so that every format carries the same
// characters. In every format the leader says the lengths the record has in ISO 2709, and
// the records ISO 2709 cannot hold are refused. Adds the characters the format cannot carry,
// which it replaced, to replaced. Records straight from decoding may say so (see
// SeparatorCheck), and so may records whose texts are known to need no cleaning (straight from
// decoding records that decodedTextsMayNeedCleaning passes).
std::string appendRecord(RecordFormat format, MarcRecord &record, std::string &out,
                         std::uint64_t &replaced, TextCounts &cleaned,
                         SeparatorCheck separators = SeparatorCheck::Done,
                         bool textsKnownFit = false);
