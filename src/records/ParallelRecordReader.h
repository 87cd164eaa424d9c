#pragma once

// Reads an ISO 2709 export as RecordReader does, with the same records, bad records, numbers
// and counts, but frames it on several threads. The input is read in order into blocks and
// cut into chunks; a thread frames each chunk on its own, from the first place in it where a
// record plausibly begins, guessing the reader's state there from that record. The chunks are
// joined in order: a chunk is taken from the record where the one before it ended, when it
// has a record there read in the same state. Where they part (a damaged region across the
// join, a guess that was wrong, a chunk whose framing looked past the bytes it was given),
// the stretch is framed again in order on the calling thread until it meets a record of a
// later chunk in the same state. What is in flight is bounded: a few chunks, their blocks
// of input and the records framed from them.

#include "records/RecordReader.h"

#include <cstdint>
#include <functional>
#include <memory>

class ParallelRecordReader
{
public:
    static constexpr std::size_t kChunkBytes = 256 * 1024;

    // threads frame chunks of chunkBytes each (at least 64). readAhead: the source is read
    // on a thread of its own, a few blocks ahead, so that the calling thread, which hands
    // out every record, does not also wait for the system's copies; only for a source that
    // never waits for ever (a regular file), as that thread is stopped only between reads.
    // What the source throws is raised by next() where the block it was reading is needed.
    ParallelRecordReader(RecordReader::Source source, unsigned threads,
                         std::size_t chunkBytes = kChunkBytes, bool readAhead = false);
    ~ParallelRecordReader();
    ParallelRecordReader(const ParallelRecordReader &) = delete;
    ParallelRecordReader &operator=(const ParallelRecordReader &) = delete;

    // As RecordReader::next, called from one thread.
    bool next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad);

    std::uint64_t recordsRead() const;
    std::uint64_t bytesSkipped() const;
    // Chunks taken as they were framed, and stretches framed again in order: for tests.
    std::uint64_t chunksJoined() const;
    std::uint64_t stretchesFramedAgain() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
