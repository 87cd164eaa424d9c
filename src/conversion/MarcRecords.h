#pragma once

// Record mode: each record read by its directory and written again as a MARC 21 record,
// with its texts in UTF-8, indicators in place and lengths computed.

#include "conversion/ConversionSettings.h"
#include "conversion/RecordReader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class TextEncoding { CP850, CP437, Windows1252, Latin1, UTF8 };

// "cp850", "cp437", "windows-1252", "iso-8859-1", "utf-8" (letter case and "-" optional).
std::optional<TextEncoding> textEncodingFromName(const std::string &name);
std::string textEncodingName(TextEncoding encoding);

// Finds an export's encoding from its records: UTF-8 when its texts are valid UTF-8 (or
// nearly: at least ten good sequences for each broken one), else Windows-1252 or
// ISO-8859-1 when the accented letters sit where those code pages put them, else DOS code
// page 850.
class EncodingGuess
{
public:
    void add(const std::string &recordBytes);
    TextEncoding result() const;
    // Whether any text went beyond ASCII (which every one of these code pages shares).
    bool beyondAscii() const { return m_dosLetters + m_latinLetters > 0; }

private:
    std::uint64_t m_utf8Sequences = 0;
    std::uint64_t m_invalidUtf8 = 0;
    std::uint64_t m_dosLetters = 0; // 0x80..0xBF
    std::uint64_t m_latinLetters = 0; // 0xC0..0xFF
    std::uint64_t m_c1Bytes = 0; // 0x80..0x9F
};

struct MarcOptions
{
    // The leader cells and the input's subfield delimiter come from here.
    ConversionSettings settings;
    TextEncoding input = TextEncoding::CP850;
    bool utf8Output = true;
    bool indicatorsInText = false;
};

struct MarcRecordResult
{
    std::string bytes; // empty when the record cannot be written
    std::string error; // why not
    std::size_t replaced = 0; // input sequences that were not valid, now U+FFFD
};

MarcRecordResult writeMarcRecord(const IsoRecord &record, const MarcOptions &options);

struct RecordModeReport
{
    std::uint64_t recordsRead = 0;
    std::uint64_t recordsWritten = 0;
    std::uint64_t bytesSkipped = 0;
    std::uint64_t charactersReplaced = 0;
    std::string encoding;
    std::map<std::string, std::uint64_t> badByReason;
    std::vector<BadRecord> bad; // without their bytes

    std::uint64_t badRecords() const { return recordsRead - recordsWritten; }
    std::string text() const;
    std::string json() const;
};

// Converts a whole file in record mode. badPath, when not empty, receives every bad record
// as it stood. With no encoding given, it is guessed (a first pass over a file; from the
// first record on a pipe). Throws EInOutError for file failures.
RecordModeReport convertRecords(const std::string &inputPath, const std::string &outputPath,
                                const std::string &badPath, MarcOptions options,
                                std::optional<TextEncoding> encoding);

// What a look at any ISO 2709 file finds: its records, the bad ones, the encoding of its
// texts, whether leader/09 tells it, and fields without indicators or subfields.
struct CheckReport
{
    std::uint64_t records = 0;
    std::uint64_t badRecords = 0;
    std::uint64_t bytesSkipped = 0;
    TextEncoding encoding = TextEncoding::UTF8;
    std::vector<std::string> problems;

    bool clean() const { return badRecords == 0 && problems.empty(); }
    std::string text() const;
};

CheckReport checkFile(const std::string &path);
