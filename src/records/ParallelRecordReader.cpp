#include "records/ParallelRecordReader.h"

#include "records/MasterFile.h"
#include "records/OrderedWorkers.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The input is read in blocks of this size, on page-aligned storage, which the system copies
// into fastest.
constexpr std::size_t kBlockBytes = 512 * 1024;
constexpr std::size_t kPage = 4096;
// A chunk's framing is given the bytes of the chunk and this many times its size beyond, for
// the records that begin in it and end after it.
constexpr std::size_t kLookaheadChunks = 2;
// A plausible start is looked for from this many bytes before it: a record separator and a
// line break.
constexpr std::size_t kBehind = 3;
// Blocks read ahead of the framing, at most, when the input is read on a thread of its own.
constexpr std::size_t kBlocksAhead = 4;
// Chunks given to the threads and not yet handed out, at most.
constexpr std::size_t kMostChunksInFlight = 6;

struct Block
{
    std::uint64_t start = 0; // the file offset of data[0]
    std::size_t size = 0;
    std::uint8_t *data = nullptr;
};

// Blocks go round: a block of input is freed by whichever thread lets go of it last, and its
// storage is taken again for the next block read, so that no page is faulted in twice.
class BlockPool
{
public:
    ~BlockPool()
    {
        for (Block *b : m_free) {
            std::free(b->data);
            delete b;
        }
    }

    std::shared_ptr<Block> get()
    {
        Block *b = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty()) {
                b = m_free.back();
                m_free.pop_back();
            }
        }
        if (!b) {
            void *data = std::aligned_alloc(kPage, kBlockBytes);
            if (!data)
                throw std::bad_alloc();
            b = new Block;
            b->data = static_cast<std::uint8_t *>(data);
        }
        b->start = 0;
        b->size = 0;
        return std::shared_ptr<Block>(b, [this](Block *given) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.push_back(given);
        });
    }

private:
    std::mutex m_mutex;
    std::vector<Block *> m_free;
};

// Copies the bytes from pos (up to end) out of blocks that follow each other; index is the
// block pos lies in, or one before it.
std::size_t copyOut(const std::vector<std::shared_ptr<Block>> &blocks, std::size_t &index,
                    std::uint64_t &pos, std::uint64_t end, std::uint8_t *buffer,
                    std::size_t capacity)
{
    std::size_t done = 0;
    while (done < capacity && pos < end) {
        while (blocks[index]->start + blocks[index]->size <= pos)
            ++index;
        const Block &b = *blocks[index];
        const std::size_t n =
            std::min<std::uint64_t>({capacity - done, end - pos, b.start + b.size - pos});
        std::memcpy(buffer + done, b.data + (pos - b.start), n);
        done += n;
        pos += n;
    }
    return done;
}

// One record or one bad record (all its pieces) that a chunk's framing handed out.
struct FramedItem
{
    std::uint64_t start = 0; // its file offset
    ReaderState before; // the reader's state where it begins
    std::uint64_t skippedBefore = 0; // bytes between records passed over by then, in the chunk
    bool good = false;
    std::size_t index = 0; // records[index], or the first of its pieces
    std::size_t pieces = 0;
};

// A chunk to frame, and what its framing found.
struct FramedChunk
{
    std::uint64_t start = 0; // its records begin in [start, end)
    std::uint64_t end = 0;
    bool first = false; // at the start of the file: framed from there in the reader's own state
    // The bytes given, [begin, limit): the chunk's, a few before, the lookahead after.
    std::vector<std::shared_ptr<Block>> blocks;
    std::uint64_t begin = 0;
    std::uint64_t limit = 0;
    bool limitEndsInput = false;

    std::vector<IsoRecord> records; // those of items, the rest storage to frame into
    std::vector<BadRecord> pieces;
    std::vector<FramedItem> items; // in the order read
    // After the last item: where it ended, the state, the bytes passed over so far.
    std::uint64_t endPos = 0;
    ReaderState endState;
    std::uint64_t skippedAtEnd = 0;
    // Where the first record at or after end begins (and the bytes passed over so far), or
    // that the input ends, when the framing could tell without looking past limit.
    bool nextKnown = false;
    bool inputEnds = false;
    std::uint64_t next = 0;
    std::uint64_t skippedAtNext = 0;

    void clear(std::size_t keptBytes)
    {
        trimRecordStorage(records, keptBytes);
        blocks.clear();
        pieces.clear();
        items.clear();
        nextKnown = false;
        inputEnds = false;
    }
};

// Frames one chunk on a thread of the pool, with that thread's reader.
void frame(FramedChunk &c, RecordReader &reader)
{
    std::size_t index = 0;
    std::uint64_t pos = c.begin;
    reader.restart(
        [&](std::uint8_t *buffer, std::size_t capacity) {
            return copyOut(c.blocks, index, pos, c.limit, buffer, capacity);
        },
        c.begin, ReaderState());
    // What was read once the bytes given ran out may differ from what the whole input gives.
    const auto lookedTooFar = [&] { return reader.sourceEnded() && !c.limitEndsInput; };
    c.items.clear();
    c.pieces.clear();
    c.nextKnown = false;
    c.inputEnds = false;
    if (!c.first && (!reader.seekPlausibleStart(c.start, c.end, c.limit) || lookedTooFar())) {
        c.blocks.clear();
        return;
    }
    c.endPos = c.start;
    c.endState = reader.state();
    c.skippedAtEnd = 0;
    std::size_t count = 0;
    for (;;) {
        std::uint64_t at = 0;
        const bool more = reader.nextStart(at);
        if (lookedTooFar())
            break;
        if (!more || at >= c.end) {
            c.nextKnown = true;
            c.inputEnds = !more;
            c.next = at;
            c.skippedAtNext = reader.bytesSkipped();
            break;
        }
        const ReaderState before = reader.state();
        const std::size_t itemsBefore = c.items.size();
        const std::size_t piecesBefore = c.pieces.size();
        if (count == c.records.size())
            c.records.emplace_back();
        IsoRecord &slot = c.records[count];
        const bool good = reader.next(slot, [&](const BadRecord &piece) {
            if (piece.firstPiece)
                c.items.push_back(
                    {piece.offset, before, reader.bytesSkipped(), false, c.pieces.size(), 0});
            c.pieces.push_back(piece);
            ++c.items.back().pieces;
        });
        if (lookedTooFar()) {
            c.items.resize(itemsBefore);
            c.pieces.resize(piecesBefore);
            break;
        }
        if (good)
            c.items.push_back({slot.offset, before, reader.bytesSkipped(), true, count++, 0});
        c.endPos = reader.bytesConsumed();
        c.endState = reader.state();
        c.skippedAtEnd = reader.bytesSkipped();
        if (!good) {
            c.nextKnown = true;
            c.inputEnds = true;
            c.skippedAtNext = c.skippedAtEnd;
            break;
        }
    }
    // The input is let go of as soon as it is framed.
    c.blocks.clear();
}

RecordReader::Source noSource()
{
    return [](std::uint8_t *, std::size_t) -> std::size_t { return 0; };
}

} // namespace

struct ParallelRecordReader::Impl
{
    Impl(RecordReader::Source source, unsigned threads, std::size_t chunkBytes, bool readAhead)
        : source(std::move(source)),
          chunk(std::max<std::size_t>(chunkBytes, 64)),
          lookahead(kLookaheadChunks * chunk),
          serial(noSource())
    {
        const unsigned framers = std::max(2u, threads);
        for (unsigned k = 0; k < framers; ++k)
            readers.push_back(std::make_unique<RecordReader>(noSource()));
        pool.emplace(framers, std::min<std::size_t>(2 * std::size_t(framers), kMostChunksInFlight),
                     [this](FramedChunk &c, unsigned worker) {
                         frame(c, *readers[worker]);
                         return std::move(c);
                     });
        if (readAhead) {
            // Without a thread (out of memory, a process limit) the caller reads itself.
            try {
                aheadThread = std::thread([this] { readAheadOfFraming(); });
            } catch (const std::system_error &) { }
        }
    }

    ~Impl()
    {
        if (aheadThread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(aheadMutex);
                aheadStopping = true;
            }
            aheadChanged.notify_all();
            aheadThread.join();
        }
        // The threads end before the readers and blocks they use.
        pool.reset();
    }

    // Fills a block from the source; false when it gave nothing more.
    bool fillBlock(Block &b)
    {
        bool more = true;
        while (b.size < kBlockBytes) {
            const std::size_t got = source(b.data + b.size, kBlockBytes - b.size);
            if (got == 0) {
                more = false;
                break;
            }
            b.size += got;
        }
        return more;
    }

    // The thread that reads ahead: blocks in order, kBlocksAhead at most not yet taken.
    void readAheadOfFraming()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(aheadMutex);
                aheadChanged.wait(lock,
                                  [&] { return aheadStopping || ahead.size() < kBlocksAhead; });
                if (aheadStopping)
                    return;
            }
            std::shared_ptr<Block> b;
            bool more = false;
            std::exception_ptr failure;
            try {
                b = blocks.get();
                more = fillBlock(*b);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                // A block the source failed in is not handed out, as when read in order.
                std::lock_guard<std::mutex> lock(aheadMutex);
                if (!failure && b->size > 0)
                    ahead.emplace_back(std::move(b), !more);
                aheadFailure = failure;
                aheadEnded = !more || failure;
            }
            aheadChanged.notify_all();
            if (!more || failure)
                return;
        }
    }

    // Reads one block more of the input into the store; false at its end.
    bool readBlock()
    {
        if (inputEnded)
            return false;
        std::shared_ptr<Block> b;
        if (aheadThread.joinable()) {
            std::unique_lock<std::mutex> lock(aheadMutex);
            aheadChanged.wait(lock, [&] { return !ahead.empty() || aheadEnded; });
            if (ahead.empty()) {
                inputEnded = true;
                if (aheadFailure)
                    std::rethrow_exception(aheadFailure);
                return false;
            }
            b = std::move(ahead.front().first);
            inputEnded = ahead.front().second;
            ahead.pop_front();
            lock.unlock();
            aheadChanged.notify_all();
        } else {
            b = blocks.get();
            inputEnded = !fillBlock(*b);
            if (b->size == 0)
                return false;
        }
        b->start = storeEnd;
        storeEnd += b->size;
        store.push_back(std::move(b));
        return true;
    }

    void readTo(std::uint64_t offset)
    {
        while (storeEnd < offset && readBlock()) { }
    }

    // Lets go of the blocks that neither the chunks still to be given nor the reading in
    // order need, now or from a record still to come.
    void trim()
    {
        std::uint64_t needed = keepFrom;
        if (serialActive) {
            // Chunks behind the reading in order would be of no use.
            needed = serial.bytesConsumed();
            nextChunk = std::max(nextChunk, needed);
        }
        if (!chunksDone)
            needed = std::min(needed, nextChunk >= kBehind ? nextChunk - kBehind : 0);
        while (!store.empty() && store.front()->start + store.front()->size <= needed)
            store.pop_front();
    }

    // Gives the threads chunks until as many are in flight as allowed.
    void fillPool()
    {
        while (!chunksDone && !pool->full()) {
            trim();
            const std::uint64_t start = nextChunk;
            readTo(start + chunk + lookahead);
            if (start >= storeEnd) {
                chunksDone = true;
                break;
            }
            FramedChunk c;
            if (!spent.empty()) {
                c = std::move(spent.back());
                spent.pop_back();
            }
            c.first = start == 0;
            c.start = start;
            c.end = start + chunk;
            c.begin = start >= kBehind ? start - kBehind : 0;
            c.limit = std::min(start + chunk + lookahead, storeEnd);
            c.limitEndsInput = inputEnded && c.limit == storeEnd;
            c.blocks.clear();
            for (const std::shared_ptr<Block> &b : store)
                if (b->start < c.limit && b->start + b->size > c.begin)
                    c.blocks.push_back(b);
            pool->submit(std::move(c));
            nextChunk = start + chunk;
            trim();
        }
    }

    // The oldest chunk framed and not yet used, waiting for it; nullptr when there is none.
    FramedChunk *front()
    {
        if (ready.empty()) {
            fillPool();
            std::optional<FramedChunk> done = pool->take();
            if (!done)
                return nullptr;
            ready.push_back(std::move(*done));
            fillPool();
        }
        return &ready.front();
    }

    void recycle(FramedChunk &&c)
    {
        // A chunk's records take more than its bytes (their fields, and storage sized by the
        // records it held before): kept at twice the chunk, the framing threads spent a tenth
        // of their time allocating it again (9 threads on 1 GiB: 0.52 s, 0.46 s at three
        // times; four times is no faster and holds 4 MiB more on 16 threads).
        c.clear(3 * chunk);
        spent.push_back(std::move(c));
    }

    // Takes the chunks on from the record that begins at offset at, read in state, when a
    // chunk has that record; chunks that end before it are of no more use.
    bool join(std::uint64_t at, const ReaderState &state)
    {
        while (FramedChunk *c = front()) {
            if (at < c->start)
                return false;
            if (c->items.empty() || at > c->items.back().start) {
                recycle(std::move(*c));
                ready.pop_front();
                continue;
            }
            const auto found = std::lower_bound(
                c->items.begin(), c->items.end(), at,
                [](const FramedItem &item, std::uint64_t a) { return item.start < a; });
            if (found == c->items.end() || found->start != at || !(found->before == state))
                return false;
            current = std::move(*c);
            ready.pop_front();
            item = std::size_t(found - current->items.begin());
            joinedSkipped = found->skippedBefore;
            keepFrom = at;
            ++joined;
            return true;
        }
        return false;
    }

    // Frames in order from offset at, in state, until a chunk can be joined.
    void startSerial(std::uint64_t at, const ReaderState &state)
    {
        serialPos = at;
        keepFrom = at;
        serial.restart(
            [this](std::uint8_t *buffer, std::size_t capacity) -> std::size_t {
                readTo(serialPos + 1);
                const auto holding = std::find_if(store.begin(), store.end(), [&](const auto &b) {
                    return b->start + b->size > serialPos;
                });
                if (holding == store.end())
                    return 0;
                const Block &b = **holding;
                const std::size_t n =
                    std::min<std::uint64_t>(capacity, b.start + b.size - serialPos);
                std::memcpy(buffer, b.data + (serialPos - b.start), n);
                serialPos += n;
                trim();
                return n;
            },
            at, state, number);
        serialActive = true;
        ++framedAgain;
    }

    RecordReader::Source source;
    const std::size_t chunk;
    const std::size_t lookahead;
    BlockPool blocks; // before all that holds blocks, so that it is destroyed after them
    std::deque<std::shared_ptr<Block>> store; // the input read and still needed, in order
    std::uint64_t storeEnd = 0;
    bool inputEnded = false;
    std::uint64_t nextChunk = 0;
    bool chunksDone = false;
    std::deque<FramedChunk> ready; // framed, taken from the pool, in order
    std::vector<FramedChunk> spent; // to be given again
    std::optional<FramedChunk> current; // being handed out, from items[item] on
    std::size_t item = 0;
    std::uint64_t joinedSkipped = 0; // what current had passed over before the item joined at

    // Where a record still to come may begin, at the earliest: the store keeps what follows.
    std::uint64_t keepFrom = 0;
    RecordReader serial; // frames in order where chunks part
    bool serialActive = false;
    bool serialOnly = false; // a master file, all of it read in order
    std::uint64_t serialPos = 0; // the next byte its source gives

    bool started = false;
    bool finished = false;
    std::uint64_t number = 0;
    std::uint64_t skipped = 0;
    std::uint64_t joined = 0;
    std::uint64_t framedAgain = 0;

    std::vector<std::unique_ptr<RecordReader>> readers; // one per thread of the pool
    std::optional<OrderedWorkers<FramedChunk, FramedChunk>> pool;

    // Reading ahead on a thread of its own: the blocks read and not yet taken.
    std::thread aheadThread;
    std::mutex aheadMutex;
    std::condition_variable aheadChanged;
    std::deque<std::pair<std::shared_ptr<Block>, bool>> ahead; // and whether the input ends there
    bool aheadEnded = false; // the source gave its last or failed
    std::exception_ptr aheadFailure;
    bool aheadStopping = false;
};

ParallelRecordReader::ParallelRecordReader(RecordReader::Source source, unsigned threads,
                                           std::size_t chunkBytes, bool readAhead)
    : m(std::make_unique<Impl>(std::move(source), threads, chunkBytes, readAhead))
{ }

ParallelRecordReader::~ParallelRecordReader() = default;

bool ParallelRecordReader::next(IsoRecord &record,
                                const std::function<void(const BadRecord &)> &onBad)
{
    Impl &r = *m;
    if (r.finished)
        return false;
    if (!r.started) {
        r.started = true;
        r.readBlock();
        const Block *first = r.store.empty() ? nullptr : r.store.front().get();
        if (first
            && MasterFile::holdsControlRecord(first->data,
                                              std::min<std::size_t>(64, first->size))) {
            // A master file is one bad record that says so: the reader in order tells it.
            r.chunksDone = true;
            r.serialOnly = true;
            r.startSerial(0, ReaderState());
        } else {
            FramedChunk *c = r.front();
            if (!c)
                return r.finished = true, false;
            r.current = std::move(*c);
            r.ready.pop_front();
            r.item = 0;
            r.joinedSkipped = 0;
            ++r.joined;
        }
    }
    for (;;) {
        if (r.serialActive) {
            std::uint64_t at = 0;
            const bool more = r.serialOnly || r.serial.nextStart(at);
            if (more && !r.serialOnly) {
                if (r.join(at, r.serial.state())) {
                    r.serialActive = false;
                    r.skipped += r.serial.bytesSkipped();
                    r.number = r.serial.recordsRead();
                    continue;
                }
            }
            const bool good = more && r.serial.next(record, onBad);
            r.number = r.serial.recordsRead();
            if (good)
                return true;
            r.serialActive = false;
            r.skipped += r.serial.bytesSkipped();
            r.finished = true;
            return false;
        }
        FramedChunk &c = *r.current;
        if (r.item < c.items.size()) {
            const FramedItem &it = c.items[r.item++];
            ++r.number;
            if (!it.good) {
                for (std::size_t k = it.index; k < it.index + it.pieces; ++k) {
                    c.pieces[k].number = r.number;
                    onBad(c.pieces[k]);
                }
                continue;
            }
            std::swap(record, c.records[it.index]);
            record.number = r.number;
            return true;
        }
        // The chunk is handed out: on from where it ended.
        r.skipped += (c.nextKnown ? c.skippedAtNext : c.skippedAtEnd) - r.joinedSkipped;
        const bool ends = c.nextKnown && c.inputEnds;
        const bool atRecord = c.nextKnown;
        const std::uint64_t at = c.nextKnown ? c.next : c.endPos;
        const ReaderState state = c.endState;
        r.recycle(std::move(c));
        r.current.reset();
        if (ends) {
            r.finished = true;
            return false;
        }
        if (atRecord && r.join(at, state))
            continue;
        r.startSerial(at, state);
    }
}

std::uint64_t ParallelRecordReader::recordsRead() const
{
    return m->number;
}

std::uint64_t ParallelRecordReader::bytesSkipped() const
{
    return m->skipped;
}

std::uint64_t ParallelRecordReader::chunksJoined() const
{
    return m->joined;
}

std::uint64_t ParallelRecordReader::stretchesFramedAgain() const
{
    return m->framedAgain;
}
