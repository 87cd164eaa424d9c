// veldra-mutate-master: makes one damaged CDS/ISIS database (NAME.mst and NAME.xrf) from a
// good one, the same for the same seed, so that the master-file reader can be attacked with
// many of them and any failure made again.
//   veldra-mutate-master SEED OUTPUT_NAME [DATABASE_NAME...]
// It starts from one of the databases named (NAME.mst with NAME.xrf beside it) or, without
// any or one time in three, from a database it writes itself: a random layout and pointer
// shift, records that span blocks, tags above 999, zero-length fields, deleted records, old
// copies left behind. Then it applies one to four damages to what the cross-reference file
// and the records hold: pointers, lengths, BASE, NVF, STATUS, directory entries, MFNs, the
// control record, spans at block boundaries, truncation, a record moved far into a sparse
// file. It prints what it did.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Random = std::mt19937_64; // the same numbers on every platform

constexpr std::size_t kBlock = 512;

std::size_t below(Random &random, std::size_t n)
{
    return n == 0 ? 0 : std::size_t(random() % n);
}

// Where a layout keeps each item: the four record layouts of master files.
struct Shape
{
    const char *name;
    int leader, lengthSize, base, fields, status, entry, positionAt, numberSize, align;
};

const Shape kShapes[] = {
    {"L18", 18, 2, 12, 14, 16, 6, 2, 2, 2},
    {"L20", 20, 2, 14, 16, 18, 6, 2, 2, 4},
    {"FFI24", 24, 4, 16, 20, 22, 12, 4, 4, 4},
    {"FFI22", 22, 4, 14, 18, 20, 10, 2, 4, 2},
};

std::int64_t get(const std::string &s, std::size_t at, int size)
{
    std::uint64_t v = 0;
    for (int k = size - 1; k >= 0; --k)
        v = (v << 8) | std::uint8_t(at + std::size_t(k) < s.size() ? s[at + std::size_t(k)] : 0);
    if (size == 2)
        return std::int16_t(std::uint16_t(v));
    return std::int32_t(std::uint32_t(v));
}

void put(std::string &s, std::size_t at, std::int64_t value, int size)
{
    if (s.size() < at + std::size_t(size))
        s.resize(at + std::size_t(size), '\0');
    for (int k = 0; k < size; ++k)
        s[at + std::size_t(k)] = char((std::uint64_t(value) >> (8 * k)) & 0xFF);
}

std::size_t pointerAt(std::uint32_t mfn)
{
    return (mfn - 1) / 127 * kBlock + 4 + (mfn - 1) % 127 * 4;
}

struct Database
{
    std::string mst;
    std::string xrf;
    bool withXrf = true;
    int shape = 0; // into kShapes; found from the records for a database read
    int shift = 0;
    // A record moved far into the file: its bytes, written at that offset with a hole before.
    std::uint64_t farOffset = 0;
    std::string farRecord;

    // The offset the XRF gives MFN mfn, or 0 when it gives none.
    std::uint64_t offsetOf(std::uint32_t mfn) const
    {
        if (pointerAt(mfn) + 4 > xrf.size())
            return 0;
        std::int64_t p = get(xrf, pointerAt(mfn), 4);
        if (p < 0)
            p = -p;
        const std::uint64_t full = std::uint64_t(p) << shift;
        if (full >> 11 == 0)
            return 0;
        return ((full >> 11) - 1) * kBlock + (full & (kBlock - 1));
    }
    std::uint32_t mfns() const { return std::uint32_t(xrf.size() / kBlock * 127); }
    // The offsets of the records the XRF points to inside the master file.
    std::vector<std::uint64_t> recordOffsets() const
    {
        std::vector<std::uint64_t> at;
        for (std::uint32_t mfn = 1; mfn <= mfns(); ++mfn) {
            const std::uint64_t o = offsetOf(mfn);
            if (o >= 64 && o + 24 <= mst.size())
                at.push_back(o);
        }
        return at;
    }
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Database load(const std::string &name)
{
    Database db;
    db.mst = readFile(name + ".mst");
    db.xrf = readFile(name + ".xrf");
    db.shift = db.mst.size() > 15 ? std::uint8_t(db.mst[15]) : 0;
    // The layout whose BASE fits the most records pointed to.
    int best = 0;
    int bestFits = -1;
    for (int k = 0; k < 4; ++k) {
        const Shape &s = kShapes[k];
        int fits = 0;
        for (std::uint64_t o : db.recordOffsets())
            fits += get(db.mst, o + std::size_t(s.base), s.lengthSize)
                == s.leader + s.entry * get(db.mst, o + std::size_t(s.fields), 2);
        if (fits > bestFits) {
            best = k;
            bestFits = fits;
        }
    }
    db.shape = best;
    return db;
}

std::string text(Random &random, std::size_t n)
{
    static const char *const pieces[] = {"^a",          "^b",           "Title", " ",
                                         "Par\xA1s",    "M\x82xico",    "1#",    "^x",
                                         "caf\xC3\xA9", "\xE1\x88\x80", "#",     "."};
    std::string t;
    while (t.size() < n)
        t += pieces[below(random, sizeof pieces / sizeof *pieces)];
    t.resize(n);
    return t;
}

// A database as a CDS/ISIS program writes one, in a random layout.
Database synthetic(Random &random)
{
    Database db;
    db.shape = int(below(random, 4));
    const Shape &s = kShapes[db.shape];
    static const int shifts[] = {0, 0, 3, 6};
    db.shift = db.shape == 0 ? 0 : shifts[below(random, 4)];
    const std::size_t align = db.shift > 0 ? std::size_t(1) << db.shift : std::size_t(s.align);
    const std::int64_t longest = s.lengthSize == 2 ? 32767 : 1 << 20;
    db.mst.assign(64, '\0');
    const std::uint32_t count = std::uint32_t(below(random, 300));
    std::vector<std::int64_t> pointers(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t mfn = i + 1;
        const int copies = below(random, 8) == 0 ? 2 : 1; // an old copy left behind
        for (int copy = 0; copy < copies; ++copy) {
            std::size_t at = db.mst.size();
            at += (align - at % align) % align;
            if (at % kBlock > 498)
                at += kBlock - at % kBlock;
            const std::size_t nvf = below(random, 6) == 0 ? below(random, 60) : below(random, 12);
            std::string rec(std::size_t(s.leader + s.entry * int(nvf)), '\0');
            std::string data;
            for (std::size_t k = 0; k < nvf; ++k) {
                const std::size_t e = std::size_t(s.leader) + k * std::size_t(s.entry);
                static const int tags[] = {1, 10, 24, 70, 245, 650, 999, 1001, 3005, 5001, 65535};
                // Most records lead with a title (CDS 24, LILACS 12, MARC 245), as a
                // profile requires one.
                static const int titles[] = {24, 12, 245};
                const bool title = k == 0 && below(random, 4) != 0;
                const int tag = title       ? titles[below(random, 3)]
                    : below(random, 3) == 0 ? tags[below(random, 11)]
                                            : int(1 + below(random, 999));
                std::size_t n = title || below(random, 5) != 0 ? 1 + below(random, 80) : 0;
                if (below(random, 20) == 0)
                    n = below(random, 3000);
                if (s.lengthSize == 4 && below(random, 200) == 0)
                    n = 100000 + below(random, 20000); // longer than ISO 2709 allows
                if (std::int64_t(rec.size() + data.size() + n) > longest - 64)
                    n = 0;
                put(rec, e, tag, 2);
                if (s.entry == 12 && below(random, 2) == 0)
                    put(rec, e + 2, '0' | '1' << 8, 2); // filler that is not zero, as found
                put(rec, e + std::size_t(s.positionAt), std::int64_t(data.size()), s.numberSize);
                put(rec, e + std::size_t(s.positionAt + s.numberSize), std::int64_t(n),
                    s.numberSize);
                data += text(random, n);
            }
            rec += data;
            rec += text(random, below(random, 6)); // padding that is not zero
            while (rec.size() % align != 0)
                rec += 'Q';
            const std::int64_t length = std::int64_t(rec.size());
            const bool deleted = below(random, 12) == 0;
            put(rec, 0, mfn, 4);
            put(rec, 4, below(random, 20) == 0 ? -length : length, s.lengthSize);
            put(rec, std::size_t(s.base), s.leader + s.entry * std::int64_t(nvf), s.lengthSize);
            put(rec, std::size_t(s.fields), std::int64_t(nvf), 2);
            put(rec, std::size_t(s.status), deleted ? 1 : 0, 2);
            db.mst.resize(at, '\0');
            db.mst += rec;
            const std::int64_t full =
                std::int64_t(at / kBlock + 1) * 2048 + std::int64_t(at % kBlock);
            std::int64_t stored = full >> db.shift;
            if (deleted)
                stored = -stored;
            switch (below(random, 30)) {
            case 0:
                stored = -2048; // deleted physically
                break;
            case 1:
                stored = 0; // never assigned
                break;
            case 2:
                stored |= 1024 >> db.shift; // not yet inverted
                break;
            }
            pointers[i] = stored;
        }
    }
    const std::size_t blocks = count / 127 + 1;
    db.xrf.assign(blocks * kBlock, '\0');
    for (std::size_t b = 0; b < blocks; ++b)
        put(db.xrf, b * kBlock, b + 1 == blocks ? -std::int64_t(b + 1) : std::int64_t(b + 1), 4);
    for (std::uint32_t i = 0; i < count; ++i)
        put(db.xrf, pointerAt(i + 1), pointers[i], 4);
    const std::size_t end = db.mst.size();
    db.mst.resize((end + kBlock - 1) / kBlock * kBlock, '\0');
    put(db.mst, 4, std::int64_t(count) + 1, 4);
    put(db.mst, 8, std::int64_t(end / kBlock + 1), 4);
    put(db.mst, 12, std::int64_t(end % kBlock + 1), 2);
    db.mst[15] = char(db.shift);
    return db;
}

// A number near the true one, or one that means something to a reader.
std::int64_t lie(Random &random, std::int64_t truth)
{
    static const std::int64_t values[] = {0,
                                          1,
                                          -1,
                                          2,
                                          3,
                                          -2048,
                                          32767,
                                          -32768,
                                          65535,
                                          1 << 20,
                                          (1 << 20) + 1,
                                          1 << 30,
                                          0x7FFFFFFF,
                                          -0x7FFFFFFF - 1};
    static const std::int64_t deltas[] = {-64, -12, -6, -2, -1, 1, 2, 6, 12, 64, 512};
    switch (below(random, 3)) {
    case 0:
        return values[below(random, sizeof values / sizeof *values)];
    case 1:
        return std::int64_t(std::int32_t(random()));
    default:
        return truth + deltas[below(random, sizeof deltas / sizeof *deltas)];
    }
}

void mutateOnce(Random &random, Database &db, const Database &other, std::string &what)
{
    const Shape &s = kShapes[db.shape];
    const std::vector<std::uint64_t> records = db.recordOffsets();
    const std::size_t r = records.empty() ? 64 : records[below(random, records.size())];
    const std::uint32_t mfn =
        std::uint32_t(1 + below(random, std::max<std::uint32_t>(db.mfns(), 1)));
    const std::size_t choice = below(random, 18);
    switch (choice) {
    case 0: // a pointer: another record's, one past the end, into the control record
    case 1: {
        std::int64_t p = lie(random, get(db.xrf, pointerAt(mfn), 4));
        switch (below(random, 4)) {
        case 0:
            p = get(db.xrf, pointerAt(std::uint32_t(1 + below(random, db.mfns()))), 4);
            break;
        case 1:
            p = std::int64_t((db.mst.size() / kBlock + 1 + below(random, 3)) * 2048) >> db.shift;
            break;
        case 2:
            p = std::int64_t(2048 + below(random, 64)) >> db.shift;
            break;
        }
        put(db.xrf, pointerAt(mfn), p, 4);
        what += " pointer" + std::to_string(mfn) + "=" + std::to_string(p);
        break;
    }
    case 2: { // a pointer negated, marked deleted physically, or its flag bits changed
        std::int64_t p = get(db.xrf, pointerAt(mfn), 4);
        static const std::int64_t flips[] = {512, 1024, 1536};
        switch (below(random, 3)) {
        case 0:
            p = -p;
            break;
        case 1:
            p = -2048;
            break;
        default:
            p ^= flips[below(random, 3)] >> db.shift;
        }
        put(db.xrf, pointerAt(mfn), p, 4);
        what += " mark" + std::to_string(mfn) + "=" + std::to_string(p);
        break;
    }
    case 3: { // a block of the cross-reference file that does not hold its number
        const std::size_t b = below(random, db.xrf.size() / kBlock);
        put(db.xrf, b * kBlock, lie(random, get(db.xrf, b * kBlock, 4)), 4);
        what += " xrfpos" + std::to_string(b + 1);
        break;
    }
    case 4: // MFRL
        put(db.mst, r + 4, lie(random, get(db.mst, r + 4, s.lengthSize)), s.lengthSize);
        what += " mfrl@" + std::to_string(r);
        break;
    case 5: // BASE
        put(db.mst, r + std::size_t(s.base),
            lie(random, get(db.mst, r + std::size_t(s.base), s.lengthSize)), s.lengthSize);
        what += " base@" + std::to_string(r);
        break;
    case 6: { // NVF, and BASE with it when it is to go unnoticed there
        const std::int64_t nvf = lie(random, get(db.mst, r + std::size_t(s.fields), 2));
        put(db.mst, r + std::size_t(s.fields), nvf, 2);
        if (below(random, 2) == 0)
            put(db.mst, r + std::size_t(s.base),
                s.leader + s.entry * std::int64_t(std::int16_t(nvf)), s.lengthSize);
        what += " nvf@" + std::to_string(r) + "=" + std::to_string(std::int16_t(nvf));
        break;
    }
    case 7: { // STATUS
        static const std::int64_t values[] = {1, 2, -1, 256, 0x7FFF};
        put(db.mst, r + std::size_t(s.status), values[below(random, 5)], 2);
        what += " status@" + std::to_string(r);
        break;
    }
    case 8: { // a directory entry's tag, position or length
        const std::int64_t nvf =
            std::max<std::int64_t>(get(db.mst, r + std::size_t(s.fields), 2), 1);
        const std::size_t e =
            r + std::size_t(s.leader) + below(random, std::size_t(nvf)) * std::size_t(s.entry);
        const std::size_t item = below(random, 3);
        const std::size_t at =
            item == 0 ? e : e + std::size_t(s.positionAt) + (item - 1) * std::size_t(s.numberSize);
        const int size = item == 0 ? 2 : s.numberSize;
        put(db.mst, at, lie(random, get(db.mst, at, size)), size);
        what += " entry@" + std::to_string(e) + "/" + std::to_string(item);
        break;
    }
    case 9: // the MFN a record holds
        put(db.mst, r, lie(random, get(db.mst, r, 4)), 4);
        what += " mfn@" + std::to_string(r);
        break;
    case 10: { // bytes put in or taken out at a block boundary: every later record moves
        const std::size_t at =
            std::min(db.mst.size(), kBlock * (1 + below(random, db.mst.size() / kBlock + 1)));
        const std::size_t span = below(random, 2) ? 2 * (1 + below(random, 8)) : kBlock;
        if (below(random, 2) == 0)
            db.mst.insert(at, text(random, span));
        else
            db.mst.erase(at, span);
        what += " shift-bytes@" + std::to_string(at) + "+" + std::to_string(span);
        break;
    }
    case 11: { // a span across a block boundary overwritten with zeros or text
        const std::size_t at =
            kBlock * (1 + below(random, db.mst.size() / kBlock + 1)) - below(random, 40);
        const std::size_t span = 1 + below(random, 80);
        const bool zeros = below(random, 2) == 0;
        for (std::size_t i = at; i < at + span && i < db.mst.size(); ++i)
            db.mst[i] = zeros ? '\0' : char(random());
        what += " overwrite@" + std::to_string(at) + "+" + std::to_string(span);
        break;
    }
    case 12: { // the master file cut short: inside a record, at a block, anywhere
        std::size_t at = below(random, db.mst.size() + 1);
        if (!records.empty() && below(random, 2) == 0)
            at = std::min(db.mst.size(), r + below(random, 40));
        else if (below(random, 2) == 0)
            at = at / kBlock * kBlock;
        db.mst.resize(at);
        what += " truncate-mst@" + std::to_string(at);
        break;
    }
    case 13: { // the cross-reference file cut short, grown, or gone
        const std::size_t k = below(random, 4);
        if (k == 0)
            db.withXrf = false;
        else if (k == 1)
            db.xrf.resize(below(random, db.xrf.size() + 1));
        else
            db.xrf += text(random, 1 + below(random, 1100));
        what += k == 0 ? " no-xrf" : " xrf-size=" + std::to_string(db.xrf.size());
        break;
    }
    case 14: { // the control record: its shift, next MFN, last block, CTLMFN
        const std::size_t item = below(random, 4);
        if (item == 0) {
            static const int shifts[] = {0, 1, 3, 6, 7, 9, 10, 11, 255};
            put(db.mst, 15, shifts[below(random, 9)], 1);
        } else {
            const std::size_t at = item == 1 ? 4 : item == 2 ? 8 : 0;
            put(db.mst, at, lie(random, get(db.mst, at, 4)), 4);
        }
        what += " control" + std::to_string(item);
        break;
    }
    case 15: { // bits flipped anywhere
        std::string &file = below(random, 3) == 0 ? db.xrf : db.mst;
        const std::size_t n = 1 + below(random, 8);
        for (std::size_t i = 0; i < n && !file.empty(); ++i) {
            const std::size_t at = below(random, file.size());
            file[at] = char(file[at] ^ (1 << below(random, 8)));
        }
        what += " flips" + std::to_string(n);
        break;
    }
    case 16: { // a record copied over another, from this database or another one
        const Database &from = below(random, 2) ? db : other;
        const std::vector<std::uint64_t> there = from.recordOffsets();
        if (there.empty())
            break;
        const std::size_t o = there[below(random, there.size())];
        const std::size_t n = std::min<std::size_t>(1 + below(random, 2000), from.mst.size() - o);
        db.mst.replace(std::min(r, db.mst.size()), n, from.mst, o, n);
        what += " splice@" + std::to_string(r) + "+" + std::to_string(n);
        break;
    }
    default: { // scale: a record moved past 4 GiB into a sparse file, where the shift lets it
        if (db.shift < 3 || records.empty()) {
            put(db.xrf, pointerAt(mfn), std::int64_t(0x7FFFF000) >> db.shift, 4);
            what += " far-pointer" + std::to_string(mfn);
            break;
        }
        const std::size_t length = std::size_t(std::abs(get(db.mst, r + 4, s.lengthSize)));
        const std::uint64_t limit = std::uint64_t(0x7FFFFFFF) << db.shift >> 11 << 9;
        std::uint64_t at = (std::uint64_t(1) << 32) + below(random, 1 << 20) * kBlock;
        at = std::min(at, limit - kBlock);
        at -= at % (std::uint64_t(1) << db.shift);
        db.farOffset = at;
        db.farRecord = db.mst.substr(r, std::min<std::size_t>(length, 1 << 21));
        if (below(random, 3) == 0)
            db.farRecord.resize(db.farRecord.size() / 2); // cut short there
        const std::uint64_t full = (at / kBlock + 1) * 2048 + at % kBlock;
        const std::uint32_t owner = std::uint32_t(get(db.mst, r, 4));
        if (owner >= 1 && owner <= db.mfns())
            put(db.xrf, pointerAt(owner), std::int64_t(full >> db.shift), 4);
        what += " far@" + std::to_string(at);
        break;
    }
    }
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("Usage: veldra-mutate-master SEED OUTPUT_NAME [DATABASE_NAME...]\n", stderr);
        return 2;
    }
    try {
        Random random(std::stoull(argv[1]));
        const std::string output = argv[2];
        const int inputs = argc - 3;
        const auto pick = [&](std::string &what) {
            if (inputs == 0 || below(random, 3) == 0) {
                what += "synthetic";
                return synthetic(random);
            }
            const std::string name = argv[3 + below(random, std::size_t(inputs))];
            what += name;
            return load(name);
        };
        std::string what;
        Database db = pick(what);
        std::string ignored;
        const Database other = pick(ignored);
        what +=
            std::string(" ") + kShapes[db.shape].name + " shift " + std::to_string(db.shift) + ":";
        const std::size_t rounds = 1 + below(random, 4);
        for (std::size_t i = 0; i < rounds; ++i)
            mutateOnce(random, db, other, what);
        writeFile(output + ".mst", db.mst);
        std::remove((output + ".xrf").c_str());
        if (db.withXrf)
            writeFile(output + ".xrf", db.xrf);
        if (!db.farRecord.empty()) {
            // Past the end, with a hole before it: the file system stores no zeros there.
            const int fd = ::open((output + ".mst").c_str(), O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0
                && ::pwrite(fd, db.farRecord.data(), db.farRecord.size(), off_t(db.farOffset))
                    == ssize_t(db.farRecord.size());
            if (fd >= 0)
                ::close(fd);
            if (!written)
                throw std::runtime_error("cannot write far into " + output + ".mst");
        }
        std::printf("%s\n", what.c_str());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "veldra-mutate-master: %s\n", e.what());
        return 1;
    }
}
