#pragma once

// Turns a record read from an ISIS export into a MarcRecord that still has the database's
// own tags: texts decoded into UTF-8 (or kept in the export's code page), subfields split at
// the export's delimiter, indicators taken from the text when asked.
//
// Bytes that MARC reads as structure can only be data inside an ISIS field: a record
// separator (29) or a field separator (30) in a text, and a subfield delimiter (the export's
// own or 31) that is not followed by a subfield code, each become a blank. A subfield code
// is an ASCII letter or digit; capitals are taken as small letters, as ISIS does.

#include "records/MarcRecord.h"
#include "records/RecordLeader.h"
#include "records/RecordReader.h"
#include "records/TextEncoding.h"

#include <cstdint>
#include <string>
#include <string_view>

// How record mode decodes the records of an export.
struct MarcOptions
{
    // Written over every record's leader (the writer computes 00-04, 10-16 and 20-23).
    std::vector<LeaderCell> leaderCells = recordModeLeaderCells();
    // Which of them are record mode's own assumption: only those give way to what the
    // record shows (leader/18 of an RDA record); a cell the user gave is written as given.
    AssumedLeaderCells assumedCells = recordModeAssumedCells();
    std::uint8_t subfieldDelimiter = '^'; // the export's, beside 31
    TextEncoding input = TextEncoding::CP850;
    bool utf8Output = true;
    bool indicatorsInText = false;
};

// What record mode changed in a record on its way to the output, and what it found missing,
// for the report.
struct DecodeCounts
{
    std::uint64_t replaced = 0; // input sequences that were not valid, now U+FFFD
    std::uint64_t separatorsReplaced = 0; // structure bytes that were data, now blanks
    std::uint64_t indicatorsNotInText = 0; // fields whose text did not start with indicators
    // Fields whose text held one indicator before the first subfield: put where the tag
    // allows it (the other a blank), or both left blank when the tag does not tell where.
    std::uint64_t indicatorsCompleted = 0;
    std::uint64_t indicatorsUnplaced = 0;
    std::uint64_t controlFieldsMoved = 0; // to a local 9XX field
    std::uint64_t longTagsMoved = 0; // tags above 999 (master files) made local fields 9XX
    std::uint64_t emptySubfieldsLeftOut = 0;
    std::uint64_t emptyFieldsLeftOut = 0; // fields with no text left
    std::uint64_t recordsWithoutTitle = 0; // records written without a 245

    DecodeCounts &operator+=(const DecodeCounts &other)
    {
        replaced += other.replaced;
        separatorsReplaced += other.separatorsReplaced;
        indicatorsNotInText += other.indicatorsNotInText;
        indicatorsCompleted += other.indicatorsCompleted;
        indicatorsUnplaced += other.indicatorsUnplaced;
        controlFieldsMoved += other.controlFieldsMoved;
        longTagsMoved += other.longTagsMoved;
        emptySubfieldsLeftOut += other.emptySubfieldsLeftOut;
        emptyFieldsLeftOut += other.emptyFieldsLeftOut;
        recordsWithoutTitle += other.recordsWithoutTitle;
        return *this;
    }
};

// Fills out (whose storage is reused) from record; adds what it changed to counts. ISIS
// tags 001 to 009 become control fields holding their whole decoded text, delimiters as 31.
// Leader/09 says "a" when the texts are UTF-8, and never when they are not.
void decodeIsisRecord(const IsoRecord &record, const MarcOptions &options, MarcRecord &out,
                      DecodeCounts &counts);
// One field of record as decodeIsisRecord decodes it; characters replaced (not decodable)
// are added to replaced, the rest of what it changed to counts.
void decodeIsisField(const IsoRecord &record, const IsoField &in, const MarcOptions &options,
                     MarcField &field, std::size_t &replaced, DecodeCounts &counts);

// Makes field (its tag set) a data field from decoded text whose subfield delimiters are 31:
// text before the first delimiter is subfield a. With indicatorsInText, the first two
// characters are the indicators when both are digits, small letters, blanks or "#" (a blank);
// else the indicators are blanks, the text is kept whole and counts.indicatorsNotInText grows.
// A text that holds one such character before its first subfield ("0^aMateria medica") has
// it where MARC 21 allows it for the field's tag, the other a blank (650: " 0"), and
// counts.indicatorsCompleted grows; where the tag does not tell which of the two it is, both
// are blanks, the character is left out and counts.indicatorsUnplaced grows.
void fillDataField(MarcField &field, std::string_view text, bool indicatorsInText,
                   DecodeCounts &counts);

// Whether a control field's text is what MARC 21 readers take it for: not empty, no subfield
// delimiter, 005 a timestamp yyyymmddhhmmss.f, 006 18 and 008 40 ASCII characters.
bool isValidControlField(const MarcField &field);

// ISIS data in tags 1 to 9 is seldom what MARC 21 keeps there. Each control field that is
// not valid, and each 001, 003, 005 or 008 after the first valid one (MARC 21 allows one),
// becomes the local data field 900 + its tag (005 becomes 905) with blank indicators (a
// control field's text holds none) and its subfields, counted. So does a field whose tag
// has more than three digits (a master file's 3005, which no rule mapped): it becomes the
// local field 9 and its last two digits, as an unmapped field does, counted in
// longTagsMoved. Moved fields take their place in tag order: after the last field whose
// tag does not come after their own. An empty control field is left out, counted among
// the empty fields. The control fields that stay come first, in tag order, as MARC 21 has
// them (an ISIS record may hold its 001 last); the data fields keep their order. Run after
// any mapping, before writing.
void moveInvalidControlFields(MarcRecord &record, DecodeCounts &counts);

// What every record gets after any mapping, before it is written: control fields moved as
// moveInvalidControlFields does, empty subfields left out and data fields with none left,
// counted; a record without a 245 is counted too.
void finishRecord(MarcRecord &record, DecodeCounts &counts);
