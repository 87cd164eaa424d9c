#pragma once

// Reads ISO 2709 records by their leader and directory, not by separator bytes, so that
// exports whose separators also stand in the data ("#" for fields and records) are read
// right. The export's line breaks (a break after every 80 record bytes and after the last
// piece, CR LF, LF or none) are found from the data and discounted. A record that does not
// hold together is reported as bad: where its directory and separators still say where it
// ends, or else its length and a record separator, it ends there; else it ends at the next
// plausible leader: one that reads whole, or, right after a byte 29, one that still looks
// like a leader (a damaged record of its own). Memory stays
// bounded whatever the input: a long bad region is handed out in pieces as it is read.

#include "records/RecordProblem.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class LineBreaks { None, LF, CRLF };

struct IsoField
{
    // The tag's bytes as the directory gives them, held in place: the reader fills the
    // fields of a record read into before, and writing a std::string would first load what
    // that field held, memory another thread touched last.
    // Three digits from an export; a master file's tags above 999 have four or five.
    std::array<char, 5> tagBytes {};
    std::uint8_t tagSize = 3;
    std::uint32_t start = 0; // in IsoRecord::bytes; records are at most 99999 bytes
    std::uint32_t length = 0; // without the field separator

    std::string_view tag() const { return {tagBytes.data(), tagSize}; }
};

struct IsoRecord
{
    std::uint64_t number = 0; // 1 for the first record, bad ones included
    std::uint64_t offset = 0; // of the leader in the file
    std::size_t rawLength = 0; // what it takes in the file, line breaks included
    std::string bytes; // the record without line breaks, leader to record separator
    std::uint8_t fieldSeparator = 0;
    std::uint8_t recordSeparator = 0;
    LineBreaks breaks = LineBreaks::None; // the layout it was read with
    std::vector<IsoField> fields;
    bool deleted = false; // a master file's logically deleted record, converted when asked

    // The record's bytes as they stood in the file, its line breaks put back.
    std::string asInFile() const;

    std::string fieldData(const IsoField &field) const
    {
        return bytes.substr(field.start, field.length);
    }
};

// Lets the records of a batch or chunk, read into again and again, keep keptBytes of their
// storage at most, none more than 16 KiB: the storage goes round with the records handed
// out and would grow to the input's largest, so a few large records would leave every slot
// large.
void trimRecordStorage(std::vector<IsoRecord> &records, std::size_t keptBytes);

// A bad record comes in one piece or, when it is long, in several pieces in a row with the
// same number: its bytes as they stood in the file, up to where it ends.
struct BadRecord
{
    std::uint64_t number = 0;
    std::uint64_t offset = 0; // of the bad record's first byte
    std::string reason; // the detail of its problem
    std::string bytes; // this piece
    bool firstPiece = true;
    ProblemKind kind = ProblemKind::Leader;
};

// What the reading of a record depends on beyond its bytes: the layout of line breaks the
// file's first record set, and the record separator of the last good record. Two readers in
// the same state at the same record start read the same records from there.
struct ReaderState
{
    bool breaksKnown = false;
    LineBreaks breaks = LineBreaks::None;
    std::uint8_t recordSeparator = 0x1D;

    bool operator==(const ReaderState &) const = default;
};

class RecordReader
{
public:
    // The reason of the one bad record a CDS/ISIS master file makes when it comes where an
    // export is read: through a pipe or standard input, which record mode cannot read a
    // database from, or to --check.
    static constexpr const char *kMasterFileReason =
        "this is a CDS/ISIS master file (.mst), not an ISO 2709 export; record mode reads a "
        "master file named as a file, with its .xrf beside it, not through a pipe";

    // Reads from a source that fills a buffer and answers how many bytes it gave (0 at the end).
    using Source = std::function<std::size_t(std::uint8_t *buffer, std::size_t capacity)>;
    explicit RecordReader(Source source);
    // Reads from offset on, the source giving the file's bytes from there, in state.
    RecordReader(Source source, std::uint64_t offset, const ReaderState &state);
    // Starts again as that constructor does, keeping the buffer's storage; the records are
    // numbered on from recordsBefore.
    void restart(Source source, std::uint64_t offset, const ReaderState &state,
                 std::uint64_t recordsBefore = 0);

    // The next good record; bad ones on the way go to onBad. False at the end.
    bool next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad);

    // Passes over the bytes between records; false at the end, else offset becomes where the
    // next record (good or bad) begins. At the start of a file, only for one known not to be
    // a master file, which next() would look for first.
    bool nextStart(std::uint64_t &offset);
    // In [from, limit) (file offsets, from at or after where the reader stands), the first place a
    // record could begin in the middle of a file: a leader that holds, after a record separator
    // (and its line break) or filler, of a record that reads whole and ends with that
    // separator. The reader then stands there in the state that record suggests; false when
    // there is none. The source gives the file up to sourceEnd, which the search does not
    // look past: a record that would reach it is not tried.
    bool seekPlausibleStart(std::uint64_t from, std::uint64_t limit, std::uint64_t sourceEnd);
    // Whether the source has ended: what was read since may depend on where it ended.
    bool sourceEnded() const { return m_atEnd; }
    ReaderState state() const { return {m_breaksKnown, m_breaks, m_recordSeparator}; }

    std::uint64_t recordsRead() const { return m_number; }
    std::uint64_t bytesSkipped() const { return m_skipped; }
    // The input bytes behind the records and bad records handed out so far.
    std::uint64_t bytesConsumed() const { return m_bufferStart + m_pos; }
    LineBreaks lineBreaks() const { return m_breaks; }

    static constexpr int kLineLength = 80;

private:
    // Makes at least n bytes from m_pos available, if the file has them; answers how many are.
    std::size_t ensure(std::size_t n) { return m_size - m_pos >= n ? n : fill(n); }
    std::size_t fill(std::size_t n);
    // Tries to take the record at m_pos with a layout of line breaks; on success fills record
    // and the raw size it takes in the file, else gives the reason.
    bool take(LineBreaks breaks, IsoRecord &record, std::size_t &rawSize, RecordProblem &problem);
    // The raw size of the record at m_pos where its directory and separators say it ends,
    // whatever its leader's length says (length: without line breaks); 0 when they do not tell.
    std::size_t sizeByDirectory(std::size_t &length);
    // The raw size of the record at m_pos where its leader's length says it ends, when a
    // record separator stands there and the input ends or a whole record follows; else 0.
    std::size_t sizeByLength();
    // Whether, offset bytes from m_pos and past any filler, the input ends or a record
    // begins that reads whole.
    bool wholeRecordOrEndAt(std::size_t offset);
    // The offset (from m_pos) of the next place in [from, limit) a record could start; limit
    // when there is none, or the end of the input when that comes first.
    std::size_t nextPlausibleLeader(std::size_t from, std::size_t limit);
    // What is wrong with the bad record at m_pos, of size bytes in the file, when a record
    // separator ends it where its length does not say; else reason.
    std::string reasonByEnd(std::size_t size, const std::string &reason);
    // Hands out the bad record at m_pos, in pieces, up to where the next record may start.
    void passBadRecord(BadRecord bad, const std::function<void(const BadRecord &)> &onBad);

    Source m_source;
    std::vector<std::uint8_t> m_buffer; // holds m_size bytes of the file
    std::size_t m_size = 0;
    std::size_t m_pos = 0; // in m_buffer
    std::size_t m_anchor = 0; // the start of the record being read; kept in the buffer
    std::uint64_t m_bufferStart = 0; // file offset of m_buffer[0]
    bool m_atEnd = false;
    bool m_breaksKnown = false;
    LineBreaks m_breaks = LineBreaks::None;
    std::uint8_t m_recordSeparator = 0x1D; // of the last good record
    std::uint64_t m_number = 0;
    std::uint64_t m_skipped = 0;
    bool m_masterFile = false; // the input is one, handed out whole as a bad record
};
