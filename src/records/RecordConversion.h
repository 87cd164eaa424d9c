#pragma once

// Record mode over whole files: read, convert, write, and account for every record.

#include "records/IsisDecoder.h"
#include "records/RecordFormat.h"
#include "records/RecordReader.h"
#include "records/RunWarning.h"
#include "records/mapping/ProfileMapper.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What became of the records of one input, or of all.
struct RecordCounts
{
    std::uint64_t recordsRead = 0; // good and bad, not those passed over by skip
    std::uint64_t recordsWritten = 0;
    std::uint64_t bytesSkipped = 0;
    // What decoding changed in the records written: U+FFFD for broken sequences,
    // separators in texts made blanks, indicators not in the text, control fields moved.
    DecodeCounts decoded;
    std::uint64_t charactersXmlForbids = 0; // written as U+FFFD in MARC 21 XML
    // What writing changed in the texts of the records written, in every format alike (C0
    // controls, noncharacters), and the C1 controls they hold; with the bytes of the records
    // that hold C1 controls looked at, to name a code page that reads them without any.
    TextCounts texts;
    EncodingGuess c1Evidence;
    std::string encoding;
    // Records read whose leader/09 is not "a" and whose texts hold escape sequences of MARC-8,
    // which record mode does not decode; looked for when the input's encoding was not given
    // and the output is UTF-8.
    std::uint64_t looksMarc8 = 0;
    // Lines of the records written (from mnemonic lines) in which decoding replaced
    // something, and the first of them in its input (0: none; not added up over inputs).
    std::uint64_t linesWithReplacements = 0;
    std::uint64_t firstLineWithReplacements = 0;
    // Master files: fields of no bytes, left out; deleted records, not converted unless
    // asked (logically deleted ones) or never (physically deleted ones).
    std::uint64_t zeroLengthFields = 0;
    std::uint64_t recordsDeleted = 0;
    // Surrogates of the lines ({U+D800}) without their pair, written as U+FFFD, and the first
    // line that held one (0: none; not added up over inputs).
    std::uint64_t loneSurrogates = 0;
    std::uint64_t firstLineWithLoneSurrogate = 0;

    std::uint64_t badRecords() const { return recordsRead - recordsWritten; }
    // The C1 controls that decoding made: all of them from a code page, those that are not
    // marks for sorting from UTF-8; and a code page that would read the records holding them
    // without any, when there is one.
    std::uint64_t c1Decoded() const;
    std::optional<TextEncoding> readsWithoutC1() const;
    // Characters that are not text written as U+FFFD: noncharacters and lone surrogates (C0
    // controls are counted apart, in texts).
    std::uint64_t nonTextReplaced() const { return texts.nonCharacters + loneSurrogates; }
    // Left out when decoding, mapping or the cleaning of texts left them empty.
    std::uint64_t emptySubfieldsLeftOut() const
    {
        return decoded.emptySubfieldsLeftOut + texts.emptySubfieldsLeftOut;
    }
    std::uint64_t emptyFieldsLeftOut() const
    {
        return decoded.emptyFieldsLeftOut + texts.emptyFieldsLeftOut;
    }
    RecordCounts &operator+=(const RecordCounts &other);
};

struct RecordModeReport : RecordCounts
{
    std::uint64_t recordsPassedOver = 0; // by skip
    // Bad records by the kind of their problem; those of them a profile's "require 245" kept
    // out.
    std::map<ProblemKind, std::uint64_t> badByReason;
    std::uint64_t badWithout245 = 0;
    // Bad records written as mnemonic lines too (RecordModeOptions::badLinesPath): those
    // whose bytes could still be read as a record.
    std::uint64_t badAsLines = 0;
    // The first ones, numbered in their own input; input is its index in inputs.
    struct Bad
    {
        std::size_t input = 0;
        std::uint64_t number = 0;
        std::uint64_t offset = 0;
        std::string reason; // the detail
        ProblemKind kind = ProblemKind::Leader;
    };
    std::vector<Bad> bad;
    struct Input : RecordCounts
    {
        std::string path;
        // What reading it found beyond the counts (a master file walked or cut short, a
        // field definition table not understood), among the warnings.
        std::vector<RunWarning> notes;
    };
    std::vector<Input> inputs; // in the order they were read
    std::string output; // as the run named it
    std::string profile; // its name; empty: none
    bool unmappedDropped = false; // with a profile: fields it does not map were left out
    std::map<std::string, TagCounts> fieldsByTag; // per ISIS tag, with a profile
    // The names a database's field definition table gives its tags ("024": "Title").
    std::map<std::string, std::string> fieldNames;
    // The local tag each ISIS tag's unmapped fields went to ("099" → "900").
    std::map<std::string, std::string> localTags;
    // Records read that hold a field 245 of their own, counted with a profile: with most
    // records bad for want of a 245 after mapping, they were MARC 21 records already.
    std::uint64_t recordsHolding245 = 0;
    // SIGINT, SIGTERM or SIGHUP that came while the files were put in place, which went on to
    // the end; 0: none.
    int signalDuringCommit = 0;

    // Files named so that records are read twice: an input named again, the output among
    // several inputs; among the warnings.
    std::vector<RunWarning> readTwice;

    // What the user should know about the inputs beyond the counts: files read twice, texts
    // that look like MARC-8 or like another code page (C1 controls), lines not in the encoding
    // they were read in, lone surrogates, what reading a master file found.
    std::vector<RunWarning> runWarnings() const;
    // The same in English, one sentence each, as the command line and the report say them.
    std::vector<std::string> warnings() const;

    std::string text() const;
    std::string json() const;
};

// Everything one record-mode run needs. Callers fill what they use; new settings are added
// here, so that the call stays the same.
struct RecordModeOptions
{
    std::string input; // "-" for standard input
    // Several inputs, read in this order into the one output; when given, input is not used.
    std::vector<std::string> inputs;
    RecordFormat from = RecordFormat::Marc; // the inputs' form: ISO 2709 or Mrk lines
    RecordFormat format = RecordFormat::Marc; // the output's
    // Counted over all inputs, bad records included: the first skip records are passed
    // over, and when limit is not 0 the run ends after limit more.
    std::uint64_t skip = 0;
    std::uint64_t limit = 0;
    std::string output; // "-" for standard output
    std::string badPath; // when not empty, receives every bad record as it stood (if any)
    // When not empty, receives every bad record that can still be read as mnemonic lines,
    // decoded and mapped as the good ones are, to be corrected and converted with --from mrk;
    // written whenever there are bad records, as the bad file is.
    std::string badLinesPath;
    std::string reportPath; // when not empty, receives the report as JSON
    MarcOptions marc; // its input encoding is set by the run
    // The inputs' encoding; nothing: found from the data of ISIS exports, UTF-8 for lines.
    // Lines are decoded from it into UTF-8 unless the output keeps the input's bytes (and
    // the encoding is not UTF-8).
    std::optional<TextEncoding> encoding;
    std::string profile; // a built-in profile's name or a profile file; empty: "none"
    bool dropUnmapped = false; // fields the profile does not map are left out
    std::vector<int> localTags; // the tags those fields may take; empty: as the profile says
    std::string organization; // 003 of every record; empty: no 003
    // Threads that decode, map and encode records; 0: as recordModeThreads chooses; at
    // most 16. With 1, the run uses no thread but the caller's. The output is the
    // same bytes for every number.
    unsigned threads = 0;
    // The time the records say they were converted (005, 008/00-05); 0: now.
    std::time_t conversionTime = 0;
    // Called now and then from the thread that runs the conversion, with the input bytes
    // read so far and the input's size (0 when it is not known, as on a pipe).
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // When set and it turns true (from any thread), the run stops soon after: the earlier
    // output, bad file and report stay as they were, and no temporary file is left.
    const std::atomic<bool> *cancel = nullptr;
    // CDS/ISIS databases (master files): logically deleted records are converted too,
    // leader/05 "d"; a master file is walked from the front instead of read through its
    // cross-reference file; the field definition table that names the fields (empty: the
    // one beside the master file, if any).
    bool includeDeleted = false;
    bool walk = false;
    std::string fieldDefinitions;
};

// Thrown by convertRecords when RecordModeOptions::cancel turned true.
class RecordModeCancelled : public std::runtime_error
{
public:
    RecordModeCancelled() : std::runtime_error("the conversion was cancelled") { }
};

// The converting threads a run uses when asked for that many, at most 16; 0 asks for as
// many as keep the processors available busy with the run's other threads.
unsigned recordModeThreads(unsigned asked);
// The threads that frame an export, or read a database's master file, beside that many
// converting ones: none below 4 (the thread that hands out the records frames), else 2 or 3.
unsigned framingThreads(unsigned converting);
// The processors this process may use.
unsigned availableProcessors();
// Whether that many threads read in turns and each converts what it read (lanes), where
// framing on threads of their own would want more processors than there are.
bool readsInLanes(unsigned threads, unsigned processors);
// The converting threads for that many processors: all of them up to 4, 5 on 5 and 6,
// three in five from 7 on.
unsigned convertingThreadsFor(unsigned cores);

// Why the files of a run cannot be used together: the inputs, OUTPUT, the bad file and the
// report must be different files, except that OUTPUT may replace an input and an input may
// be named twice. Empty when they can.
std::string pathsInConflict(const RecordModeOptions &options);

// One record of an ISIS export or database as record mode makes it: decoded into decoded,
// mapped into mapped when there is a mapper (context.recordNumber set by the caller), marked
// deleted where it is, finished for writing (see finishRecord); answers the record made. When
// a field the profile requires is missing, unmappable says so and the record is mapped but
// not finished.
MarcRecord &makeMarcRecord(const IsoRecord &record, const MarcOptions &options,
                           ProfileMapper *mapper, const MappingContext &context,
                           MarcRecord &decoded, MarcRecord &mapped, DecodeCounts &counts,
                           std::string &unmappable);

// Converts whole inputs in record mode, reading each once: a pipe, a FIFO or standard input
// converts to the same bytes as the file. Bad records go to the bad file as they stood in
// the input; a run without any writes no bad file, and a file of that name stays as it was.
// When no record could be converted, the earlier output is left as it was (the report, and
// the bad file when there are bad records, are still written). Throws EInOutError for file
// failures and paths in conflict, RecordModeCancelled when cancelled.
RecordModeReport convertRecords(const RecordModeOptions &options);
