/*
 * Turns a file into decoded records by chaining three steps: a byte source with an optional limit,
 * the reader of the format, and the record handed to the caller. The readers pull bytes through a
 * callback into the file object that stands beside them in the same source. ISO 2709 needs a
 * further step, since its records must be decoded: the first ones are read ahead when the source
 * is constructed, to settle an encoding for those that do not declare UTF-8.
 */
#include "records/RecordSource.h"

#include "platform/ByteFile.h"
#include "records/IsisDecoder.h"
#include "records/MarcXmlReader.h"
#include "records/MrkFormat.h"
#include "records/RecordReader.h"
#include "records/TextEncoding.h"

#include <algorithm>
#include <deque>

namespace {

// The file's bytes, up to the limit when there is one.
class LimitedFile
{
public:
    // A limit of 0 means the whole file.
    LimitedFile(const std::string &path, std::uint64_t limit) : m_file(path), m_limit(limit) { }

    // The callback keeps a pointer to this object, which must therefore stay in place and outlive
    // the reader that holds the callback.
    RecordReader::Source source()
    {
        return [this](std::uint8_t *buffer, std::size_t capacity) -> std::size_t {
            if (m_limit != 0) {
                if (m_read >= m_limit)
                    return 0;
                // With a limit of 1000 and 960 bytes read, a request for 4096 is cut to 40; the
                // next call answers 0, which the reader takes as the end of the input.
                capacity = std::size_t(std::min<std::uint64_t>(capacity, m_limit - m_read));
            }
            const std::size_t n = m_file.read(buffer, capacity);
            m_read += n;
            return n;
        };
    }

private:
    InputByteFile m_file;
    std::uint64_t m_limit;
    std::uint64_t m_read = 0;
};

class Iso2709Source : public RecordSource
{
public:
    Iso2709Source(const std::string &path, std::uint64_t limit)
        : RecordSource(path), m_file(path, limit), m_reader(m_file.source())
    {
        m_options.leaderCells.clear();
        m_options.subfieldDelimiter = 0x1F;
        m_options.indicatorsInText = true;
        m_options.utf8Output = true;
        // Records whose leader does not say UTF-8 are decoded as the first ones suggest.
        EncodingGuess guess;
        IsoRecord record;
        // The count is tested before the read: the other way round, a record would be read and
        // lost once the queue is full. A file with fewer than 64 good records is guessed from
        // those it has.
        while (m_ahead.size() < kGuessedFrom && readOne(record)) {
            guess.add(record.bytes);
            m_ahead.push_back(record);
        }
        m_guess = guess.result();
    }

    // The records read ahead go out before the reader is asked again, which keeps the order of the
    // file.
    bool next(MarcRecord &record) override
    {
        if (!m_ahead.empty()) {
            m_record = std::move(m_ahead.front());
            m_ahead.pop_front();
        } else if (!readOne(m_record)) {
            return false;
        }
        // The size test guards the index. The choice is made anew for each record, so a file may
        // mix records marked "a" with others, which get the guessed encoding.
        const bool utf8 = m_record.bytes.size() > 9 && m_record.bytes[9] == 'a';
        m_options.input = utf8 ? TextEncoding::UTF8 : m_guess;
        DecodeCounts counts;
        decodeIsisRecord(m_record, m_options, record, counts);
        record.leader = m_record.bytes.substr(0, 24); // as it stands in the file
        return true;
    }

    std::uint64_t position() const override { return m_reader.bytesConsumed(); }
    std::uint64_t badRecords() const override { return m_bad; }

private:
    static constexpr std::size_t kGuessedFrom = 64;

    bool readOne(IsoRecord &record)
    {
        // A long bad record comes in several pieces, of which the first alone adds 1: three pieces
        // still count as one record.
        return m_reader.next(record, [this](const BadRecord &bad) { m_bad += bad.firstPiece; });
    }

    // Must be declared before the reader: members are constructed in this order, and the reader's
    // constructor is given this file's callback.
    LimitedFile m_file;
    RecordReader m_reader;
    MarcOptions m_options;
    TextEncoding m_guess = TextEncoding::UTF8;
    std::deque<IsoRecord> m_ahead; // read for the guess, not yet handed out
    IsoRecord m_record;
    std::uint64_t m_bad = 0;
};

class MrkSource : public RecordSource
{
public:
    MrkSource(const std::string &path, std::uint64_t limit)
        : RecordSource(path), m_file(path, limit), m_reader(m_file.source())
    { }

    bool next(MarcRecord &record) override
    {
        return m_reader.next(record, [this](const BadRecord &bad) { m_bad += bad.firstPiece; });
    }
    std::uint64_t position() const override { return m_reader.bytesConsumed(); }
    std::uint64_t badRecords() const override { return m_bad; }

private:
    LimitedFile m_file;
    MrkReader m_reader;
    std::uint64_t m_bad = 0;
};

class MarcXmlSource : public RecordSource
{
public:
    MarcXmlSource(const std::string &path, std::uint64_t limit)
        : RecordSource(path), m_file(path, limit), m_reader(m_file.source())
    { }

    bool next(MarcRecord &record) override { return m_reader.next(record); }
    std::uint64_t position() const override { return m_reader.bytesConsumed(); }
    // XML that is not well formed ends the file's records: it is one bad stretch.
    std::uint64_t badRecords() const override { return m_reader.error().empty() ? 0 : 1; }

private:
    LimitedFile m_file;
    MarcXmlReader m_reader;
};

} // namespace

std::unique_ptr<RecordSource> openRecordSource(const std::string &path, RecordFormat format,
                                               std::uint64_t byteLimit)
{
    switch (format) {
    case RecordFormat::MarcXml:
        return std::make_unique<MarcXmlSource>(path, byteLimit);
    case RecordFormat::Mrk:
        return std::make_unique<MrkSource>(path, byteLimit);
    case RecordFormat::Marc:
        break;
    }
    // Constructing this source already reads records, so a read error can come up here and not
    // only in next().
    return std::make_unique<Iso2709Source>(path, byteLimit);
}
