#include "records/MasterFileInput.h"

#include "platform/ByteFile.h"
#include "platform/Iso2709.h"
#include "records/OrderedWorkers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace {

constexpr char kFieldSeparator = iso2709::kFieldTerminator;
constexpr char kRecordSeparator = iso2709::kRecordTerminator;

// "00" to "99", for writing numbers two digits at a time.
constexpr struct DigitPairs
{
    char pairs[200] {};
    constexpr DigitPairs()
    {
        for (int n = 0; n < 100; ++n) {
            pairs[2 * n] = char('0' + n / 10);
            pairs[2 * n + 1] = char('0' + n % 10);
        }
    }
} kDigitPairs;

void putPair(char *out, unsigned n)
{
    std::memcpy(out, kDigitPairs.pairs + 2 * n, 2);
}

// n in 3, 4 or 5 digits, or zeros when it does not fit (an FFI record may be longer than
// ISO 2709 allows: its copy then keeps its data, not where each field starts).
void putDigits(char *out, std::uint64_t n, int width)
{
    static constexpr std::uint64_t kLimits[] = {1, 10, 100, 1000, 10000, 100000};
    const unsigned v = n >= kLimits[width] ? 0 : unsigned(n);
    if (width == 5) {
        out[0] = char('0' + v / 10000);
        putPair(out + 1, v / 100 % 100);
        putPair(out + 3, v % 100);
    } else if (width == 4) {
        putPair(out, v / 100);
        putPair(out + 2, v % 100);
    } else {
        out[0] = char('0' + v / 100);
        putPair(out + 1, v % 100);
    }
}

bool namedAs(const std::string &path, const char *extension)
{
    if (path.size() < 4)
        return false;
    for (int k = 0; k < 4; ++k)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - 4 + std::size_t(k)]))
            != extension[k])
            return false;
    return true;
}

} // namespace

void isoRecordOf(const MasterRecord &master, IsoRecord &record, std::uint64_t &zeroLength)
{
    std::size_t count = 0;
    std::size_t data = 0;
    for (const MasterField &f : master.fields) {
        if (f.length == 0) {
            ++zeroLength;
            continue;
        }
        ++count;
        data += f.length + 1;
    }
    const std::size_t base = iso2709::kLeaderLength + iso2709::kEntryLength * count + 1;
    const std::size_t total = base + data + 1;
    // Written in place, in one piece of storage kept from record to record.
    std::string &bytes = record.bytes;
    bytes.resize(total);
    char *const out = bytes.data();
    // The leader an ISIS export writes: lengths, base address and the entry map.
    std::memcpy(out, "000000000000000000004500", iso2709::kLeaderLength);
    putDigits(out, total, 5);
    putDigits(out + 12, base, 5);
    if (master.deleted)
        out[5] = 'd';
    out[base - 1] = kFieldSeparator;
    record.fields.resize(count);
    char *entry = out + iso2709::kLeaderLength;
    char *at = out + base;
    IsoField *field = record.fields.data();
    for (const MasterField &f : master.fields) {
        if (f.length == 0)
            continue;
        // The tag's digits, three at least: 24 is "024", 3005 "3005". An ISO 2709 directory
        // has three characters a tag: a tag above 999 is written there as the local field
        // it becomes without a rule (9 and its last two digits).
        const std::uint8_t size = f.tag > 9999 ? 5 : f.tag > 999 ? 4 : 3;
        putDigits(field->tagBytes.data(), f.tag, size);
        if (size > 3) {
            entry[0] = '9';
            putPair(entry + 1, f.tag % 100);
        } else {
            putDigits(entry, f.tag, 3);
        }
        field->tagSize = size;
        field->start = std::uint32_t(at - out);
        field->length = f.length;
        putDigits(entry + 3, f.length + 1, 4);
        putDigits(entry + 7, std::uint64_t(at - out) - base, 5);
        // Most fields are short: copied in one move of 16 bytes where both sides have room,
        // the bytes past the field overwritten by what is written after it.
        const char *from = master.bytes.data() + f.start;
        if (f.length <= 16 && master.bytes.size() - f.start >= 16 && out + total - at >= 16)
            std::memcpy(at, from, 16);
        else
            std::memcpy(at, from, f.length);
        at += f.length;
        *at++ = kFieldSeparator;
        entry += iso2709::kEntryLength;
        ++field;
    }
    *at = kRecordSeparator;
    record.number = master.mfn;
    record.offset = master.offset;
    record.rawLength = master.bytes.size();
    record.fieldSeparator = std::uint8_t(kFieldSeparator);
    record.recordSeparator = std::uint8_t(kRecordSeparator);
    record.breaks = LineBreaks::None;
    record.deleted = master.deleted;
}

namespace {

void addCounts(MasterCounts &to, const MasterCounts &more)
{
    to.active += more.active;
    to.logicallyDeleted += more.logicallyDeleted;
    to.physicallyDeleted += more.physicallyDeleted;
    to.unused += more.unused;
    to.bad += more.bad;
    to.bytesSkipped += more.bytesSkipped;
}

// MFNs read on one thread, with what one thread would hand out for them, in order.
struct MasterBatch
{
    std::uint64_t first = 0; // MFNs [first, end)
    std::uint64_t end = 0;
    std::uint64_t stoppedAt = 0; // the first MFN not read: end, or before when it was full
    bool ended = false; // the cross-reference file holds no MFN from stoppedAt on

    // A record or a bad record handed out, with the counts of the batch's MFNs up to it.
    struct Item
    {
        bool bad = false;
        std::size_t index = 0; // in records or bad
        std::uint32_t mfn = 0;
        MasterCounts counts;
        std::uint64_t zeroLength = 0;
    };
    std::vector<Item> items;
    std::vector<IsoRecord> records; // the first count; those after them are storage
    std::size_t count = 0;
    std::vector<BadRecord> bad;
    MasterCounts counts; // of all the MFNs read
    std::uint64_t zeroLength = 0;
    std::size_t bytes = 0; // what its records and bad records hold

    // Empties the batch to be filled again, its records' storage bounded.
    void clear(std::size_t keptBytes)
    {
        trimRecordStorage(records, keptBytes);
        items.clear();
        count = 0;
        bad.clear();
        counts = MasterCounts();
        zeroLength = 0;
        bytes = 0;
        ended = false;
    }
};

BadRecord badRecordOf(const MasterBadRecord &bad)
{
    return {bad.mfn, bad.offset, bad.reason, {}, true, ProblemKind::MasterFileRecord};
}

} // namespace

struct MasterFileInput::Parallel
{
    const MasterFile &file;
    const std::size_t batchMfns;
    const std::size_t batchBytes;
    const std::uint64_t lastMfn; // the cross-reference file's last, or beyond it
    std::vector<MasterFile::Window> windows; // one for each thread, and the caller's
    std::optional<OrderedWorkers<MasterBatch, MasterBatch>> pool;
    std::uint64_t nextMfn = 1; // of the next batch given
    // Of the batches handed out: their MFNs and the bytes of their records.
    std::uint64_t mfnsRead = 0;
    std::uint64_t bytesRead = 0;
    std::optional<MasterBatch> current;
    std::size_t at = 0; // the next item of current to hand out
    std::vector<MasterBatch> spent;
    bool finished = false;
    // What the batches handed out before current came to.
    MasterCounts countsBefore;
    std::uint64_t zeroLengthBefore = 0;
    MasterCounts counts; // as of the item last handed out
    std::uint64_t done = 0;

    Parallel(const MasterFile &file, unsigned threads, std::size_t mfns, std::size_t bytes)
        : file(file),
          batchMfns(std::max<std::size_t>(1, mfns)),
          batchBytes(bytes),
          lastMfn(file.mfnsInCrossReference()),
          windows(threads + 1)
    {
        pool.emplace(threads, 2 * std::size_t(threads), [this](MasterBatch &batch, unsigned k) {
            read(batch, windows[k]);
            return std::move(batch);
        });
    }

    void read(MasterBatch &batch, MasterFile::Window &window) const
    {
        MasterRecord record;
        MasterBadRecord bad;
        std::size_t &bytes = batch.bytes;
        for (std::uint64_t mfn = batch.first; mfn < batch.end; ++mfn) {
            if (bytes >= batchBytes && !batch.items.empty()) {
                batch.stoppedAt = mfn;
                return;
            }
            switch (file.readMfn(window, std::uint32_t(mfn), record, bad, batch.counts)) {
            case MasterFile::Outcome::Passed:
                continue;
            case MasterFile::Outcome::End:
                batch.stoppedAt = mfn;
                batch.ended = true;
                return;
            case MasterFile::Outcome::Bad:
                batch.items.push_back(
                    {true, batch.bad.size(), bad.mfn, batch.counts, batch.zeroLength});
                batch.bad.push_back(badRecordOf(bad));
                bytes += bad.reason.size();
                continue;
            case MasterFile::Outcome::Record: {
                if (batch.count == batch.records.size())
                    batch.records.emplace_back();
                IsoRecord &iso = batch.records[batch.count];
                isoRecordOf(record, iso, batch.zeroLength);
                batch.items.push_back(
                    {false, batch.count, record.mfn, batch.counts, batch.zeroLength});
                ++batch.count;
                bytes += iso.bytes.size() + iso.fields.size() * sizeof(IsoField);
                continue;
            }
            }
        }
        batch.stoppedAt = batch.end;
    }

    MasterBatch batchOf(std::uint64_t first, std::uint64_t end)
    {
        MasterBatch batch;
        if (!spent.empty()) {
            batch = std::move(spent.back());
            spent.pop_back();
        }
        batch.first = first;
        batch.end = end;
        return batch;
    }

    // The next batch in MFN order: the rest of one that filled up before its end, read
    // here, or the next of those given to the threads.
    bool advance()
    {
        if (current) {
            mfnsRead += current->stoppedAt - current->first;
            bytesRead += current->bytes;
            addCounts(countsBefore, current->counts);
            zeroLengthBefore += current->zeroLength;
            const bool rest = !current->ended && current->stoppedAt < current->end;
            const bool ended = current->ended;
            const std::uint64_t from = current->stoppedAt;
            const std::uint64_t end = current->end;
            current->clear(2 * batchBytes);
            spent.push_back(std::move(*current));
            current.reset();
            at = 0;
            if (ended) {
                finished = true;
                return false;
            }
            if (rest) {
                current = batchOf(from, end);
                read(*current, windows.back());
                return true;
            }
        }
        while (nextMfn <= lastMfn && !pool->full()) {
            // As many MFNs as hold some 7/8 of a batch's bytes, by the records so far: a
            // batch that fills up before its last MFN leaves the rest to this thread.
            std::uint64_t mfns = batchMfns;
            if (bytesRead > 0)
                mfns = std::clamp<std::uint64_t>(batchBytes * 7 / 8 * mfnsRead / bytesRead, 1,
                                                 batchMfns);
            const std::uint64_t end = std::min<std::uint64_t>(nextMfn + mfns, lastMfn + 1);
            pool->submit(batchOf(nextMfn, end));
            nextMfn = end;
        }
        current = pool->take();
        if (!current) {
            finished = true;
            return false;
        }
        return true;
    }

    bool next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad,
              std::uint64_t &zeroLength, std::uint64_t &highestMfn)
    {
        for (;;) {
            if (!current || at == current->items.size()) {
                if (finished || !advance()) {
                    counts = countsBefore;
                    done = file.fileSize();
                    return false;
                }
                continue;
            }
            const MasterBatch::Item &item = current->items[at++];
            counts = countsBefore;
            addCounts(counts, item.counts);
            zeroLength = zeroLengthBefore + item.zeroLength;
            highestMfn = std::max<std::uint64_t>(highestMfn, item.mfn);
            if (item.bad) {
                onBad(current->bad[item.index]);
                continue;
            }
            std::swap(record, current->records[item.index]);
            done = std::max(done, record.offset + record.rawLength);
            return true;
        }
    }
};

MasterFileInput::MasterFileInput(const std::string &path, MasterFile::Options options,
                                 unsigned threads, std::size_t batchMfns, std::size_t batchBytes)
    : m_file(path, options)
{
    if (threads > 1 && !options.walk)
        m_parallel = std::make_unique<Parallel>(m_file, threads, batchMfns, batchBytes);
}

MasterFileInput::~MasterFileInput() = default;

const MasterCounts &MasterFileInput::counts() const
{
    return m_parallel ? m_parallel->counts : m_file.counts();
}

std::uint64_t MasterFileInput::bytesDone() const
{
    return m_parallel ? m_parallel->done : m_file.bytesDone();
}

bool MasterFileInput::next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad)
{
    if (m_parallel)
        return m_parallel->next(record, onBad, m_zeroLength, m_highestMfn);
    const bool got = m_file.next(m_record, [&](const MasterBadRecord &bad) {
        m_highestMfn = std::max<std::uint64_t>(m_highestMfn, bad.mfn);
        onBad(badRecordOf(bad));
    });
    if (!got)
        return false;
    m_highestMfn = std::max<std::uint64_t>(m_highestMfn, m_record.mfn);
    isoRecordOf(m_record, record, m_zeroLength);
    return true;
}

std::string masterFileInputOf(const std::string &path)
{
    if (path == "-")
        return {};
    if (namedAs(path, ".mst") || namedAs(path, ".xrf")) {
        const std::string mst = MasterFile::masterPathOf(path);
        return mst.empty() ? path : mst;
    }
    if (!FileExists(path))
        return MasterFile::masterPathOf(path);
    return MasterFile::looksLikeMasterFile(path) ? path : std::string();
}
