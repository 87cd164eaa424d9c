/*
 * Builds small CDS/ISIS databases byte by byte in memory, damages some of them, writes them to a
 * temporary directory and holds the master-file reader, its threaded input, the check and the
 * record conversion to what was put in. TestDatabase keeps the two files as plain strings and the
 * offset of each record, so a test can patch bytes at known places between construction and
 * write(). readAll() then gathers records, bad records and counts for comparison. The corpus tests
 * run the same reader over real databases and are skipped where no corpus is installed. The
 * threaded tests turn each thing handed out into a line of text and compare whole runs against a
 * run on one thread.
 */
#include "TestSupport.h"

#include "platform/ByteFile.h"
#include "records/FieldDefinitions.h"
#include "records/MasterFile.h"
#include "records/MasterFileCheck.h"
#include "records/MasterFileInput.h"
#include "records/RecordConversion.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct TestField
{
    int tag;
    std::string data;
};

// One record to be laid out. The status and the form of the pointer are set apart from each other,
// so a test can make the master file and the cross-reference file disagree about whether a record
// is deleted.
struct TestRecord
{
    std::uint32_t mfn;
    std::vector<TestField> fields;
    int status = 0; // 0 active, 1 deleted
    enum class Pointer { Plain, Negated, PhysicallyDeleted } pointer = Pointer::Plain;
    // Writes the record length as a negative number. The reader must go by its magnitude, as the
    // sample record with MFN 3 requires.
    bool negativeLength = false;
};

// Byte positions and sizes that tell one layout from another. They hang together: BASE plus its
// size gives the place of the field count, STATUS follows two bytes later, and the leader ends two
// bytes after that. For Packed18 that is 12 + 2 = 14, then 16, then 18. A directory entry is
// likewise positionAt plus two numbers, 2 + 2 + 2 = 6.
struct LayoutShape
{
    MasterLayout layout;
    int leader, lengthSize, base, fields, status, entry, positionAt, numberSize, align;
};

LayoutShape shapeOf(MasterLayout layout)
{
    switch (layout) {
    case MasterLayout::Packed18:
        return {layout, 18, 2, 12, 14, 16, 6, 2, 2, 2};
    case MasterLayout::Aligned20:
        return {layout, 20, 2, 14, 16, 18, 6, 2, 2, 4};
    case MasterLayout::Wide24:
        return {layout, 24, 4, 16, 20, 22, 12, 4, 4, 4};
    case MasterLayout::Wide22:
        return {layout, 22, 4, 14, 18, 20, 10, 2, 4, 2};
    }
    // Reached only for a value outside the four cases. The zeros it gives describe no usable
    // layout, so a new layout needs its own case above.
    return {};
}

// Writes the low bytes of a number, least significant first, whatever the byte order of the
// machine. Negative values go through the unsigned type and come out in two's complement: -2048 in
// four bytes is 00 F8 FF FF. A value too wide for the size loses its high bytes without notice.
void put(std::string &bytes, std::size_t at, std::int64_t value, int size)
{
    // Writing past the end lengthens the string with zeros, so a mistaken offset in a test makes
    // the file longer rather than failing.
    if (bytes.size() < at + std::size_t(size))
        bytes.resize(at + std::size_t(size), '\0');
    for (int k = 0; k < size; ++k)
        bytes[at + std::size_t(k)] = char((std::uint64_t(value) >> (8 * k)) & 0xFF);
}

// A database written as a CDS/ISIS program lays one out: the control record, then the
// records one after the other across 512-byte blocks (none starting past byte 498 of a
// block), each padded with junk bytes after its last field; and the cross-reference file.
struct TestDatabase
{
    std::string mst;
    std::string xrf;
    std::vector<std::uint64_t> offsets; // of each record, in the order given

    // Lays the records out in the order given, which need not be MFN order. An MFN given twice is
    // written twice, and its pointer ends up at the later copy, while offsets keeps an entry for
    // both. MFNs start at 1, since the pointer's place is worked out from the MFN less one.
    TestDatabase(MasterLayout layout, int shift, const std::vector<TestRecord> &records)
    {
        const LayoutShape s = shapeOf(layout);
        mst.assign(64, '\0');
        std::uint32_t highest = 0;
        // A shifted pointer loses its low bits, so each record must start on a multiple of 1 <<
        // shift: 8 bytes for a shift of 3, 64 for a shift of 6. With no shift the layout's own
        // alignment holds.
        const std::size_t align = shift > 0 ? std::size_t(1) << shift : std::size_t(s.align);
        for (const TestRecord &r : records) {
            std::size_t at = mst.size();
            // The outer remainder makes the step zero when the place is aligned already. At 94
            // with an alignment of 4 the step is 2, giving 96. Moving on to a new block below
            // keeps the alignment, because 512 is a multiple of each alignment used here.
            at += (align - at % align) % align;
            if (at % 512 > 498)
                at += 512 - at % 512;
            // BASE is where the data starts, right after the directory. A Packed18 record with two
            // fields has 18 + 6 * 2 = 30, the number the damage tests expect to find in the
            // reader's message.
            const std::size_t base = std::size_t(s.leader + s.entry * int(r.fields.size()));
            std::string rec(base, '\0');
            std::string data;
            for (std::size_t k = 0; k < r.fields.size(); ++k) {
                const std::size_t e = std::size_t(s.leader) + k * std::size_t(s.entry);
                put(rec, e, r.fields[k].tag, 2);
                if (s.entry == 12)
                    rec.replace(e + 2, 2, "01"); // filler that is not zero, as found
                // Field positions count from BASE, not from the start of the record. The first
                // sample record has fields of 9, 10 and 10 bytes, so its positions are 0, 9 and
                // 19.
                put(rec, e + std::size_t(s.positionAt), std::int64_t(data.size()), s.numberSize);
                put(rec, e + std::size_t(s.positionAt + s.numberSize),
                    std::int64_t(r.fields[k].data.size()), s.numberSize);
                data += r.fields[k].data;
            }
            rec += data;
            // Junk after the last field, as old data leaves it.
            rec += "xyz";
            while (rec.size() % align != 0)
                rec += 'Q';
            // The length takes in the junk and the padding, so the end of the last field cannot be
            // told from it. A reader has to take each field's extent from the directory, or "xyz"
            // turns up in the data.
            const std::int64_t length = std::int64_t(rec.size());
            put(rec, 0, r.mfn, 4);
            put(rec, 4, r.negativeLength ? -length : length, s.lengthSize);
            put(rec, std::size_t(s.base), std::int64_t(base), s.lengthSize);
            put(rec, std::size_t(s.fields), std::int64_t(r.fields.size()), 2);
            put(rec, std::size_t(s.status), r.status, 2);
            // Fills the gap left by aligning or by skipping to a new block with zeros. The place
            // is at or beyond the current end, so nothing already written is cut off.
            mst.resize(at, '\0');
            mst += rec;
            offsets.push_back(at);
            highest = std::max(highest, r.mfn);
            // Makes room for the MFN after the highest as well. With 127 as the highest this gives
            // 127 / 127 + 1 = 2 blocks, the second one still without pointers. Slots of MFNs that
            // were not given stay zero.
            const std::size_t blocks = highest / 127 + 1;
            if (xrf.size() < blocks * 512)
                xrf.resize(blocks * 512, '\0');
            // A pointer holds the block number, counted from 1, above 11 bits that carry the
            // offset within the block. The first record at byte 64 gives 1 * 2048 + 64 = 2112,
            // stored as 264 with a shift of 3 and as 33 with a shift of 6.
            const std::int64_t full = std::int64_t(at / 512 + 1) * 2048 + std::int64_t(at % 512);
            std::int64_t stored = full >> shift;
            if (r.pointer == TestRecord::Pointer::Negated)
                stored = -stored;
            // The mark for a physically deleted record is stored as it stands, without the shift,
            // and replaces the address. The record's bytes are still in the master file, but
            // nothing in the cross-reference file leads to them.
            if (r.pointer == TestRecord::Pointer::PhysicallyDeleted)
                stored = -2048;
            // A block has 127 pointers of four bytes after a four-byte block number. MFN 1 is at
            // byte 4, MFN 127 at 508, and MFN 128 at 512 + 4 = 516.
            put(xrf, (r.mfn - 1) / 127 * 512 + 4 + (r.mfn - 1) % 127 * 4, stored, 4);
        }
        if (xrf.empty())
            xrf.resize(512, '\0');
        const std::size_t blocks = xrf.size() / 512;
        // Numbers the blocks once their count is known, since the last one carries its number
        // negated: two blocks hold 1 and -2.
        for (std::size_t b = 0; b < blocks; ++b)
            put(xrf, b * 512, b + 1 == blocks ? -std::int64_t(b + 1) : std::int64_t(b + 1), 4);
        // The end is taken before the file is filled up to a whole block, because the control
        // record tells where the next record would go. When the records end at byte 168, it gets
        // block 1 and position 169, both counted from 1.
        const std::size_t end = mst.size();
        mst.resize((end + 511) / 512 * 512, '\0');
        put(mst, 4, highest + 1, 4);
        put(mst, 8, std::int64_t(end / 512 + 1), 4);
        put(mst, 12, std::int64_t(end % 512 + 1), 2);
        mst[15] = char(shift);
    }

    // Returns the path of the master file even when the cross-reference file is left out. A second
    // call with the same name writes over the first files but does not remove an older
    // cross-reference file.
    std::string write(const TempDir &dir, const std::string &name, bool withXrf = true) const
    {
        writeBytes(dir.path(name + ".mst"), mst);
        if (withXrf)
            writeBytes(dir.path(name + ".xrf"), xrf);
        return dir.path(name + ".mst");
    }
};

struct Read
{
    std::vector<MasterRecord> records;
    std::vector<MasterBadRecord> bad;
    MasterCounts counts;
};

// Reads to the end and keeps everything. One MasterRecord is used for the whole loop, so what is
// kept is a copy of it. The counts are taken after the last call to next(), when every record has
// been accounted for.
Read readAll(const std::string &path, MasterFile::Options options = {})
{
    MasterFile file(path, options);
    Read read;
    MasterRecord record;
    while (file.next(record, [&](const MasterBadRecord &b) { read.bad.push_back(b); }))
        read.records.push_back(record);
    read.counts = file.counts();
    return read;
}

// Copies the fields out into strings, in directory order, so that they can be compared with the
// TestRecord they were built from. Order and repeated tags therefore count in the comparison.
std::vector<TestField> fieldsOf(const MasterRecord &record)
{
    std::vector<TestField> fields;
    for (const MasterField &f : record.fields)
        fields.push_back({f.tag, std::string(record.data(f))});
    return fields;
}

// Lets whole vectors of fields be compared by the test macros. It and PrintTo stand in the
// namespace of TestField because that is where GoogleTest's lookup finds them.
bool operator==(const TestField &a, const TestField &b)
{
    return a.tag == b.tag && a.data == b.data;
}

void PrintTo(const TestField &f, std::ostream *out)
{
    *out << f.tag << "=" << f.data;
}

// The set most tests share, and their numbers depend on it. MFNs 1, 2, 3 and 6 are active, 4 is
// logically and 5 physically deleted. Without MFN 5 there are 3 + 4 + 2 + 1 + 1 = 11 fields, one
// of them empty and two with tags above 999. A change here means changing those counts as well.
std::vector<TestRecord> sampleRecords()
{
    return {
        {1, {{24, "^aA title"}, {70, "Author, A."}, {70, "Author, B."}}},
        // Tags above 999, a zero-length field, a directory out of tag order.
        {2, {{3005, "a"}, {24, ""}, {1001, "x"}, {10, "^aTen"}}},
        // Longer than a block: it spans two or more.
        {3, {{50, std::string(900, 'n')}, {24, "Long"}}, 0, TestRecord::Pointer::Plain, true},
        {4, {{24, "Gone"}}, 1, TestRecord::Pointer::Negated},
        {5, {{24, "Erased"}}, 0, TestRecord::Pointer::PhysicallyDeleted},
        {6, {{24, "Last"}}},
    };
}

struct LayoutCase
{
    MasterLayout layout;
    int shift;
};

void PrintTo(const LayoutCase &c, std::ostream *out)
{
    *out << masterLayoutName(c.layout) << " shift " << c.shift;
}

class MasterFileLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

// Run for each layout and shift. It first asks the reader which layout and shift it found by
// itself, then compares records, offsets and counts with what was laid out.
TEST_P(MasterFileLayouts, ReadsEveryRecordInMfnOrderWithItsFields)
{
    TempDir dir;
    const std::vector<TestRecord> records = sampleRecords();
    const TestDatabase db(GetParam().layout, GetParam().shift, records);
    const std::string path = db.write(dir, "DB");
    {
        MasterFile file(path, {});
        EXPECT_EQ(file.layout(), GetParam().layout);
        EXPECT_EQ(file.pointerShift(), GetParam().shift);
    }
    const Read read = readAll(path);
    EXPECT_TRUE(read.bad.empty()) << (read.bad.empty() ? "" : read.bad[0].reason);
    ASSERT_EQ(read.records.size(), 4u);
    const std::uint32_t expectedMfns[] = {1, 2, 3, 6};
    // Places in the sample vector of the four records expected. The entries at 3 and 4 are the
    // deleted ones, so MFN 6 comes from place 5.
    const std::size_t source[] = {0, 1, 2, 5};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(read.records[k].mfn, expectedMfns[k]);
        EXPECT_EQ(read.records[k].offset, db.offsets[source[k]]);
        EXPECT_EQ(fieldsOf(read.records[k]), records[source[k]].fields);
        EXPECT_FALSE(read.records[k].deleted);
    }
    EXPECT_EQ(read.counts.active, 4u);
    EXPECT_EQ(read.counts.logicallyDeleted, 1u);
    EXPECT_EQ(read.counts.physicallyDeleted, 1u);

    // Asked for, the logically deleted record comes in its place, marked; the one deleted
    // physically never does.
    const Read all = readAll(path, {true, false});
    ASSERT_EQ(all.records.size(), 5u);
    EXPECT_EQ(all.records[3].mfn, 4u);
    EXPECT_TRUE(all.records[3].deleted);
    EXPECT_EQ(fieldsOf(all.records[3]), records[3].fields);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, MasterFileLayouts,
                         ::testing::Values(LayoutCase {MasterLayout::Packed18, 0},
                                           LayoutCase {MasterLayout::Aligned20, 0},
                                           LayoutCase {MasterLayout::Aligned20, 6},
                                           LayoutCase {MasterLayout::Wide24, 3},
                                           LayoutCase {MasterLayout::Wide22, 3},
                                           LayoutCase {MasterLayout::Wide24, 6}),
                         [](const auto &info) {
                             // GoogleTest wants a unique name for each case. Aligned20 and Wide24
                             // come twice with different shifts, so the layout's name alone would
                             // clash.
                             return std::string(masterLayoutName(info.param.layout)) + "_shift"
                                 + std::to_string(info.param.shift);
                         });

TEST(MasterFile, ARecordKeptWhileReadingOnHoldsItsOwnBytes)
{
    // The reader hands a record out where it read it; a copy of it must not change when
    // the reader reads on, far past where it stood.
    TempDir dir;
    std::vector<TestRecord> records;
    for (std::uint32_t mfn = 1; mfn <= 2000; ++mfn)
        records.push_back(
            {mfn, {{24, "Title " + std::to_string(mfn)}, {70, std::string(mfn % 97, 'a')}}});
    const TestDatabase db(MasterLayout::Packed18, 0, records);
    // The bound is 131,072 bytes. Without it, shorter records could fit in memory together and the
    // test would pass without proving anything about copies.
    ASSERT_GT(db.mst.size(), 2u << 16); // more than the reader holds at once
    const Read read = readAll(db.write(dir, "DB"));
    ASSERT_EQ(read.records.size(), records.size());
    for (std::size_t k = 0; k < records.size(); ++k)
        EXPECT_EQ(fieldsOf(read.records[k]), records[k].fields) << "MFN " << k + 1;
    // Moved, a copy keeps its bytes too.
    std::vector<MasterRecord> moved;
    // MasterRecord(r) makes a temporary copy, which is then moved into the vector. Growing the
    // vector relocates the elements again. A record whose fields still referred to the bytes of
    // the object it came from would show wrong data at the front or the back.
    for (const MasterRecord &r : read.records)
        moved.push_back(MasterRecord(r));
    EXPECT_EQ(fieldsOf(moved.back()), records.back().fields);
    EXPECT_EQ(fieldsOf(moved.front()), records.front().fields);
}

TEST(MasterFile, FindsTheDatabaseFromAnyOfItsNames)
{
    TempDir dir;
    TestDatabase(MasterLayout::Packed18, 0, sampleRecords()).write(dir, "CDS");
    // The same database must open by its master file, by its cross-reference file and by its bare
    // name. Four records are expected because the sample's deleted ones are left out by default.
    for (const std::string name : {"CDS.mst", "CDS.xrf", "CDS"})
        EXPECT_EQ(readAll(dir.path(name)).records.size(), 4u) << name;
    EXPECT_EQ(MasterFile::masterPathOf(dir.path("CDS.xrf")), dir.path("CDS.mst"));
    EXPECT_EQ(MasterFile::masterPathOf(dir.path("CDS")), dir.path("CDS.mst"));
    EXPECT_TRUE(MasterFile::masterPathOf(dir.path("OTHER")).empty());
    EXPECT_TRUE(MasterFile::looksLikeMasterFile(dir.path("CDS.mst")));
    EXPECT_FALSE(MasterFile::looksLikeMasterFile(dir.path("CDS.xrf")));
}

// Opening and closing a FIFO to look at it would take its writer's reader away: the run's
// own open would then wait for ever.
TEST(MasterFile, LooksAtAFifoWithoutOpeningIt)
{
    TempDir dir;
    const std::string fifo = dir.path("in.iso");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The watch is set before the call under test, so an open during it cannot be missed. It does
    // not block: with no event waiting, the read further down returns at once with -1, and that is
    // what the test takes as proof that nothing opened the FIFO.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    EXPECT_FALSE(MasterFile::looksLikeMasterFile(fifo));
    // The kernel writes inotify_event structures into this buffer, so it needs their alignment.
    alignas(inotify_event) char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
    ::close(watch);
}

TEST(MasterFile, RefusesAFileWhoseRecordsFitNoLayout)
{
    TempDir dir;
    // The BASE values of these records are 36, 42, 30 and 24. Each fits in its low byte with room
    // to spare, so the loop can add one by rewriting a single byte without a carry.
    TestDatabase db(MasterLayout::Packed18, 0, sampleRecords());
    // Every record's BASE off by one: no layout has it so.
    for (std::uint64_t at : db.offsets)
        put(db.mst, at + 12, std::int64_t(db.mst[at + 12]) + 1, 1);
    const std::string path = db.write(dir, "DB");
    // Caught by hand instead of with EXPECT_THROW, because the message matters too: it must say
    // what is wrong and name the file.
    try {
        MasterFile file(path, {});
        FAIL() << "opened";
    } catch (const EInOutError &e) {
        EXPECT_NE(std::string(e.what()).find("fits a master-file layout"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // Without a cross-reference file, only a walk reads it.
    const std::string lone =
        TestDatabase(MasterLayout::Packed18, 0, sampleRecords()).write(dir, "LONE", false);
    // The default options do not ask for a walk, so a master file without its cross-reference file
    // is refused on opening, although its records are in order.
    EXPECT_THROW(MasterFile(lone, {}), EInOutError);
}

// Damage to one record (MFN 2 of 3) makes it a bad record with its reason; the others read.
struct DamageCase
{
    const char *name;
    // Runs on the database in memory, before it is written, so it can change either file. The
    // reason below is only a part of the text that the reader's message must contain.
    std::function<void(TestDatabase &)> damage;
    const char *reason;
    std::uint32_t badMfn = 2;
};

void PrintTo(const DamageCase &c, std::ostream *out)
{
    *out << c.name;
}

class MasterFileDamage : public ::testing::TestWithParam<DamageCase>
{
};

// In Packed18 these lie at bytes 64, 94 and 136, with lengths 30, 42 and 32. The damage cases rely
// on the middle one having two fields and thus a BASE of 30.
std::vector<TestRecord> threeRecords()
{
    return {{1, {{24, "One"}}}, {2, {{24, "Two"}, {70, "Second"}}}, {3, {{24, "Three"}}}};
}

// The same sum as the constructor uses for a pointer's place: MFN 2 is at byte 8, MFN 129 at 512 +
// 4 + 4 = 520.
std::size_t pointerAt(std::uint32_t mfn)
{
    return (mfn - 1) / 127 * 512 + 4 + (mfn - 1) % 127 * 4;
}

// Exactly one bad record and two good ones must come out. That shows both that the damage is
// reported once and that it does not take a neighbour with it.
TEST_P(MasterFileDamage, MakesABadRecordAndReadsOn)
{
    TempDir dir;
    TestDatabase db(MasterLayout::Packed18, 0, threeRecords());
    GetParam().damage(db);
    const Read read = readAll(db.write(dir, "DB"));
    ASSERT_EQ(read.bad.size(), 1u);
    EXPECT_EQ(read.bad[0].mfn, GetParam().badMfn);
    EXPECT_NE(read.bad[0].reason.find(GetParam().reason), std::string::npos) << read.bad[0].reason;
    EXPECT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.counts.bad, 1u);
    for (const MasterRecord &r : read.records)
        EXPECT_NE(r.mfn, GetParam().badMfn);
}

// The numbers are chosen to pass one test of the record and fail the next. A length of 32 clears
// the directory, which ends at 30, but leaves 2 bytes for the 3 of "Two"; a length of 20 does not
// reach the directory's end. With 3 fields BASE ought to be 18 + 18 = 36, not 30. Cutting the file
// 10 bytes into the last record splits its 18-byte leader, while 22 leaves the leader whole and
// the record's 32 bytes unfinished.
INSTANTIATE_TEST_SUITE_P(
    OneRecord, MasterFileDamage,
    ::testing::Values(
        DamageCase {"PointerBeyondTheFile",
                    [](TestDatabase &db) { put(db.xrf, pointerAt(2), 100000 * 2048, 4); },
                    "points beyond the end"},
        DamageCase {"PointerIntoTheControlRecord",
                    [](TestDatabase &db) { put(db.xrf, pointerAt(2), 2048 + 10, 4); },
                    "overlap the control record"},
        // Two MFNs pointing at one record: a loop back to a record read before.
        DamageCase {"PointerLoopsBack",
                    [](TestDatabase &db) {
                        // The pointer is a valid one, so only the MFN in the record it leads to
                        // gives it away. MFN 1 is still read through its own slot.
                        db.xrf.replace(pointerAt(2), 4, db.xrf.substr(pointerAt(1), 4));
                    },
                    "holds MFN 1, not 2"},
        DamageCase {"MfnMismatch", [](TestDatabase &db) { put(db.mst, db.offsets[1], 7, 4); },
                    "holds MFN 7, not 2"},
        DamageCase {"LengthShorterThanItsFields",
                    [](TestDatabase &db) { put(db.mst, db.offsets[1] + 4, 32, 2); },
                    "lies outside the record"},
        DamageCase {"LengthShorterThanItsDirectory",
                    [](TestDatabase &db) { put(db.mst, db.offsets[1] + 4, 20, 2); },
                    "shorter than its leader and directory"},
        DamageCase {"LengthBeyondAnyRecord",
                    [](TestDatabase &db) { put(db.mst, db.offsets[1] + 4, -32768, 2); },
                    "longer than a record may be"},
        DamageCase {"BaseWrong", [](TestDatabase &db) { put(db.mst, db.offsets[1] + 12, 31, 2); },
                    "BASE is 31"},
        DamageCase {"NvfWrong", [](TestDatabase &db) { put(db.mst, db.offsets[1] + 14, 3, 2); },
                    "BASE is 30 where its 3 fields"},
        DamageCase {"NvfNegative", [](TestDatabase &db) { put(db.mst, db.offsets[1] + 14, -1, 2); },
                    "NVF) is -1"},
        DamageCase {"StatusWrong", [](TestDatabase &db) { put(db.mst, db.offsets[1] + 16, 7, 2); },
                    "STATUS is 7"},
        DamageCase {"FieldOutsideTheRecord",
                    [](TestDatabase &db) { put(db.mst, db.offsets[1] + 18 + 6 + 2, 400, 2); },
                    "field 2 (tag 70) at 400"},
        DamageCase {"TruncatedInTheLastRecord",
                    [](TestDatabase &db) { db.mst.resize(db.offsets[2] + 10); }, "cut short", 3},
        DamageCase {"TruncatedInItsData",
                    [](TestDatabase &db) { db.mst.resize(db.offsets[2] + 22); },
                    "runs past the end of the master file", 3},
        DamageCase {"CrossReferenceBlockMislabelled",
                    [](TestDatabase &db) {
                        // MFN 2 on a second block that calls itself block 5.
                        db.xrf.resize(1024, '\0');
                        // Moves the pointer to the slot of MFN 129 and empties the old one, so MFN
                        // 2 does not count as a second bad record. Block 1 becomes a plain 1, as
                        // it is no longer the last, and the record itself is renumbered to 129.
                        // What remains wrong is the label: the second and last block should read
                        // -2. The control record still gives 4 as the next MFN, yet 129 must be
                        // reported.
                        db.xrf.replace(pointerAt(129), 4, db.xrf.substr(pointerAt(2), 4));
                        put(db.xrf, pointerAt(2), 0, 4);
                        put(db.xrf, 0, 1, 4);
                        put(db.xrf, 512, -5, 4);
                        put(db.mst, db.offsets[1], 129, 4);
                    },
                    "does not hold its own number", 129}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MasterFile, ReadsLargeOffsetsWithAShift)
{
    // With a shift of 6 a pointer addresses more than 4 GB; the offset must not wrap. Here
    // it points past the file: the reason names the 64-bit offset.
    TempDir dir;
    TestDatabase db(MasterLayout::Aligned20, 6, threeRecords());
    put(db.xrf, pointerAt(2), 0x7FFFFFF0, 4);
    const Read read = readAll(db.write(dir, "DB"));
    ASSERT_EQ(read.bad.size(), 1u);
    // Worked out in 64 bits: the shifted pointer is 137,438,952,448, which gives block 67,108,863
    // and offset 0 within it. The place is 67,108,862 * 512 = 34,359,737,344, far above what 32
    // bits hold.
    const std::uint64_t full = std::uint64_t(0x7FFFFFF0) << 6;
    EXPECT_EQ(read.bad[0].offset, ((full >> 11) - 1) * 512 + (full & 511));
    EXPECT_GT(read.bad[0].offset, std::uint64_t(1) << 32);
}

TEST(MasterFile, WalksAFileWithoutCrossReferenceTakingTheLastCopyOfEachRecord)
{
    TempDir dir;
    std::vector<TestRecord> records = threeRecords();
    // MFN 2 rewritten at the end of the file; its old copy stays where it was.
    records.push_back({2, {{24, "Two, again"}}});
    const TestDatabase db(MasterLayout::Aligned20, 0, records);
    const std::string path = db.write(dir, "DB", false);
    // The second option asks for the walk. Records must come in MFN order although the newest copy
    // of MFN 2 is the last thing in the file, so the walk has to know every copy before it can
    // hand out the second record.
    const Read read = readAll(path, {false, true});
    EXPECT_TRUE(read.bad.empty());
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.records[1].mfn, 2u);
    EXPECT_EQ(read.records[1].offset, db.offsets[3]);
    EXPECT_EQ(fieldsOf(read.records[1]), records[3].fields);
    EXPECT_EQ(read.records[2].mfn, 3u);
}

TEST(MasterFile, WalkingReportsARecordWhoseDirectoryIsDamaged)
{
    TempDir dir;
    TestDatabase db(MasterLayout::Packed18, 0, threeRecords());
    // Damages the position in the second directory entry: 18 bytes of leader, 6 of the first entry
    // and 2 of the tag. Length and MFN are intact, so the walk can still name the record and step
    // over it to MFN 3.
    put(db.mst, db.offsets[1] + 18 + 6 + 2, 400, 2);
    const Read read = readAll(db.write(dir, "DB", false), {false, true});
    ASSERT_EQ(read.bad.size(), 1u);
    EXPECT_EQ(read.bad[0].mfn, 2u);
    EXPECT_EQ(read.records.size(), 2u);
}

TEST(FieldDefinitions, ReadsBothDialectsAndWarnsOfWhatItCannot)
{
    TempDir dir;
    writeBytes(dir.path("classic.fdt"),
               "W:CDS   \r\nF:CDS   CDS1  \r\n***\r\n"
               "Title                         z                   24 500 0 0\r\n"
               "Series                        vz                  44 300 0 1\r\n"
               "Broken line\r\n");
    const FieldDefinitions classic = readFieldDefinitions(dir.path("classic.fdt"));
    EXPECT_EQ(classic.names.at(24), "Title");
    EXPECT_EQ(classic.names.at(44), "Series");
    ASSERT_EQ(classic.warnings.size(), 1u);
    // Searching backwards from place 0 can match only at the very start, so this tests how the
    // warning begins. Lines count from the top of the file, header included: "Broken line" is the
    // sixth.
    EXPECT_EQ(classic.warnings[0].rfind("line 6:", 0), 0u) << classic.warnings[0];

    writeBytes(dir.path("abcd.fdt"),
               "LDR||Leader|0|0||\n"
               "F|1|Control number|0|0|||AI||20\n"
               "T|3005|Record status|0|0|\n"
               "S||Indicator 1|0|0|1||X\n"
               "F|x2|Nonsense|0|0\n"
               "F|100|T\xedtulo|0|0\n");
    const FieldDefinitions abcd = readFieldDefinitions(dir.path("abcd.fdt"));
    // Of the six lines, three give a name. The LDR and S lines have no tag and are passed over
    // without a warning; the F line with "x2" has one that is not a number and gets the only
    // warning.
    EXPECT_EQ(abcd.names.size(), 3u);
    EXPECT_EQ(abcd.names.at(1), "Control number");
    EXPECT_EQ(abcd.names.at(3005), "Record status");
    EXPECT_EQ(abcd.names.at(100), "T\xc3\xadtulo"); // ISO 8859-1 made UTF-8
    ASSERT_EQ(abcd.warnings.size(), 1u);
    EXPECT_NE(abcd.warnings[0].find("x2"), std::string::npos);

    EXPECT_THROW(readFieldDefinitions(dir.path("none.fdt")), EInOutError);
    // The definitions are looked for under the database's own name with the other extension. When
    // no such file exists the answer is empty, not an error, unlike reading a missing one.
    EXPECT_EQ(fieldDefinitionsBeside(dir.path("abcd.mst")), dir.path("abcd.fdt"));
    EXPECT_TRUE(fieldDefinitionsBeside(dir.path("other.mst")).empty());
}

// Every database of the corpus, with the counts its notes give.
struct CorpusCase
{
    const char *name;
    std::uint64_t active, logicallyDeleted, physicallyDeleted;
    std::vector<std::uint32_t> damaged; // MFNs damaged where the database came from
    // Read the database by walking its master file instead of following the cross-reference file.
    bool walk = false;
};

void PrintTo(const CorpusCase &c, std::ostream *out)
{
    *out << c.name;
}

class MasterFileCorpus : public ::testing::TestWithParam<CorpusCase>
{
};

TEST_P(MasterFileCorpus, ReadsEveryRecordWithTheKnownCounts)
{
    const std::string path = std::string(VELDRA_CORPUS_DIR) + "/isisdb/" + GetParam().name + ".mst";
    // The corpus may not be installed, so a missing file skips the case instead of failing it.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no corpus at " << path;
    const CorpusCase &c = GetParam();
    const Read read = readAll(path, {false, c.walk});
    std::vector<std::uint32_t> bad;
    for (const MasterBadRecord &b : read.bad)
        bad.push_back(b.mfn);
    EXPECT_EQ(bad, c.damaged) << (read.bad.empty() ? "" : read.bad[0].reason);
    // The active number in the table includes the damaged records, so the two are added before
    // comparing: 87 in one of the databases is 86 read and 1 bad.
    EXPECT_EQ(read.records.size() + bad.size(), c.active);
    EXPECT_EQ(read.counts.logicallyDeleted, c.logicallyDeleted);
    EXPECT_EQ(read.counts.physicallyDeleted, c.physicallyDeleted);
    // MFNs begin at 1, so 0 lies below the first. The strict comparison rules out duplicates as
    // well as disorder.
    std::uint32_t previous = 0;
    for (const MasterRecord &r : read.records) {
        EXPECT_GT(r.mfn, previous);
        previous = r.mfn;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, MasterFileCorpus,
    ::testing::Values(CorpusCase {"bireme-cisis_tests_CDS", 150, 0, 0, {}},
                      CorpusCase {"bireme-cisis_tests_CDS.std", 150, 0, 0, {}, true},
                      CorpusCase {"bireme-cisis_wxis-cdsx_cds", 153, 0, 0, {}},
                      CorpusCase {"scieloorg-pyisis_db_cds", 150, 0, 0, {}},
                      CorpusCase {"scieloorg-pyisis_sample_cds", 150, 0, 0, {}},
                      CorpusCase {"scieloorg-pyisis_sample_cdsffi", 156, 0, 0, {}},
                      CorpusCase {"scieloorg-pyisis_fixtures_MAIL", 391, 0, 0, {}},
                      CorpusCase {"scieloorg-pyisis_fixtures_test", 4, 0, 0, {}},
                      CorpusCase {"scieloorg-pyisis_fixtures_testflag", 1, 0, 0, {}},
                      CorpusCase {"scieloorg-pyisis_fixtures_mixEncodings", 3, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_servers_servers", 49, 0, 6, {}},
                      CorpusCase {"abcd2_Windows_odds_odds", 87, 0, 0, {49}},
                      CorpusCase {"abcd2_Linux_odds_odds", 50, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_marcuni_marcuni", 70, 0, 0, {}},
                      CorpusCase {"abcd2_Windows_marcuni_marcuni", 70, 0, 0, {}},
                      CorpusCase {"abcd2_Windows_unicode_unicode", 38, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_unicode_unicode", 39, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_marc_marc", 298, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_rda_rda", 791, 0, 0, {}},
                      CorpusCase {"abcd2_Windows_dubcore_dubcore", 5, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_dubcore_dubcore", 4, 0, 0, {}},
                      CorpusCase {"abcd2_Windows_stock_stock", 5, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_stock_stock", 5, 0, 0, {}},
                      CorpusCase {"abcd2_Windows_unimarc_unimarc", 18, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_loanobjects_loanobjects", 300, 0, 0, {}},
                      CorpusCase {"abcd2_Windows_copies_xb", 1, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_dcdspace_dcdspace", 0, 0, 0, {}},
                      CorpusCase {"abcd2_Linux_gizmo-UTF8_g850ans", 95, 0, 0, {}}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so a dash or a dot in a
        // database name becomes an underscore. The cast is needed because std::isalnum takes no
        // negative values, which a plain char may have.
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// The layout each corpus database was found to have.
TEST(MasterFileCorpusLayouts, AreTheOnesTheirNotesGive)
{
    const std::string dir = std::string(VELDRA_CORPUS_DIR) + "/isisdb/";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no corpus at " << dir;
    const std::pair<const char *, MasterLayout> expected[] = {
        {"bireme-cisis_tests_CDS", MasterLayout::Aligned20},
        {"scieloorg-pyisis_db_cds", MasterLayout::Packed18},
        {"bireme-cisis_wxis-cdsx_cds", MasterLayout::Wide24},
        {"abcd2_Windows_dubcore_dubcore", MasterLayout::Wide22},
        {"abcd2_Linux_dubcore_dubcore", MasterLayout::Wide24},
        {"abcd2_Windows_unimarc_unimarc", MasterLayout::Packed18},
    };
    // Opening is enough to find the layout; no record is read.
    for (const auto &[name, layout] : expected)
        EXPECT_EQ(MasterFile(dir + name + ".mst", {}).layout(), layout) << name;
}

} // namespace

namespace {

// Record mode over a master file: the same path as an export's, with what only a database
// has (tags above 999, zero-length fields, deleted records, field names).
TEST(MasterFileRecordMode, ConvertsADatabaseWithItsFieldNames)
{
    TempDir dir;
    const std::string path =
        TestDatabase(MasterLayout::Aligned20, 0, sampleRecords()).write(dir, "DB");
    writeBytes(dir.path("DB.fdt"), "F|24|Title|0|0|\nF|3005|Record status|0|0|\n");
    RecordModeOptions run;
    run.input = dir.path("DB"); // no extension: the database's name
    run.output = dir.path("out.mrk");
    run.format = RecordFormat::Mrk;
    run.profile = "cds";
    run.threads = 1;
    RecordModeReport report = convertRecords(run);
    // The four active records are read, and the two deleted ones are counted apart. The title
    // missing from MFN 2 is its empty field 24, which makes it bad under this profile but not
    // unreadable.
    EXPECT_EQ(report.recordsRead, 4u);
    EXPECT_EQ(report.recordsWritten, 3u) << report.text(); // MFN 2 has no title: bad
    EXPECT_EQ(report.zeroLengthFields, 1u);
    EXPECT_EQ(report.recordsDeleted, 2u);
    ASSERT_EQ(report.bad.size(), 1u);
    EXPECT_EQ(report.bad[0].number, 2u);
    // Names are looked up by tags of at least three digits, so 24 becomes "024" while 3005 keeps
    // its four.
    EXPECT_EQ(report.fieldNames.at("024"), "Title");
    EXPECT_NE(report.json().find("\"name\": \"Record status\""), std::string::npos)
        << report.json();
    EXPECT_EQ(report.fieldsByTag.at("3005").unmapped, 1u);

    // Without a profile no title is required, so MFN 2 is now written, and asking for deleted
    // records adds MFN 4: 4 + 1 = 5. Only the physically deleted MFN 5 is still counted as
    // deleted. The output file is written anew.
    run.profile.clear();
    run.includeDeleted = true;
    report = convertRecords(run);
    EXPECT_EQ(report.recordsWritten, 5u) << report.text();
    EXPECT_EQ(report.recordsDeleted, 1u);
    EXPECT_EQ(report.decoded.longTagsMoved, 2u);
    const std::string lines = readBytes(run.output);
    // MFN 2: 3005 and 1001 as local fields, never cut to 300 and 100; MFN 4 deleted.
    EXPECT_NE(lines.find("=905  \\\\$aa"), std::string::npos) << lines;
    EXPECT_NE(lines.find("=901  \\\\$ax"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("=300"), std::string::npos) << lines;
    // This is MFN 4, with "d" in the leader for deleted. Its length adds up as 24 for the leader,
    // 12 + 1 for the directory, 2 indicators, 2 for the subfield mark and code, 4 for "Gone" and 2
    // terminators: 47.
    EXPECT_NE(lines.find("=LDR  00047dam\\a22"), std::string::npos) << lines;
}

// MARC 21 kept in ABCD's way: the leader's cells in 3005 to 3019, and a record from another
// system with its 008 in 3008, whose text begins with digits that are no indicators.
TEST(MasterFileRecordMode, TheMarcProfileTakesTheLeaderCellsAndThe008OfTagsAboveNineHundred)
{
    TempDir dir;
    // Tag 3008 stands twice in the first record: once with the long 008 text and once with "#" for
    // leader position 08. The converter has to tell them apart by content. The long text has 38
    // characters, 4 digits followed by the 34 that belong at 008 positions 06 to 39.
    const std::vector<TestRecord> records = {
        {1,
         {{3008, "0741s1987########################por#d"},
          {3005, "c"},
          {3006, "a"},
          {3007, "m"},
          {3008, "#"},
          {3009, "#"},
          {3017, "4"},
          {3018, "i"},
          {245, "10^aPresidencialismo"},
          {1101, "^iabcd^t202203130823"},
          {1, "1"}}},
        // An 8 that ABCD's worksheet wrote later: a second 008, kept in 908.
        {2,
         {{3008, "0741s1979########################por#d"},
          {8, "      s bl # #r        #opr"},
          {245, "10^aParlamentarismo"},
          {1, "2"}}},
    };
    RecordModeOptions run;
    run.input = TestDatabase(MasterLayout::Aligned20, 0, records).write(dir, "DB");
    run.output = dir.path("out.mrk");
    run.format = RecordFormat::Mrk;
    run.profile = "marc";
    run.threads = 1;
    const RecordModeReport report = convertRecords(run);
    ASSERT_EQ(report.recordsWritten, 2u) << report.text();
    EXPECT_EQ(report.decoded.longTagsMoved, 0u);
    // Two fields 3008 in the first record and one in the second. Tag 1101 has no place in the
    // profile and goes to a local tag instead.
    EXPECT_EQ(report.fieldsByTag.at("3008").mapped, 3u);
    EXPECT_EQ(report.fieldsByTag.at("1101").unmapped, 1u);
    EXPECT_EQ(report.localTags.at("1101"), "901");
    const std::string lines = readBytes(run.output);
    EXPECT_NE(lines.find("=LDR  00"), std::string::npos) << lines;
    // The line's prefix is 6 characters long, so leader position 05 is at 6 + 5 = 11 and position
    // 17, below, at 23. The four cells 3005 to 3008 give "c", "a", "m" and a blank, which this
    // format writes as a backslash.
    EXPECT_EQ(lines.substr(lines.find("=LDR  ") + 11, 4), "cam\\") << lines;
    EXPECT_EQ(lines.substr(lines.find("=LDR  ") + 23, 2), "4i") << lines;
    // 06-39 of the 008 where MARC 21 has them (the date entered is the conversion's).
    const std::size_t at008 = lines.find("=008  ");
    ASSERT_NE(at008, std::string::npos) << lines;
    // Skips the 6 characters of the prefix and the 6 of the date entered, which changes from day
    // to day and cannot be compared.
    EXPECT_EQ(lines.substr(at008 + 12, 34), "s1987" + std::string(24, '\\') + "por\\d") << lines;
    EXPECT_NE(lines.find("=901  \\\\$iabcd$t202203130823"), std::string::npos) << lines;
    // The first local field of the output must be 901. Had a leader cell such as 3005 been moved
    // to a local tag as well, a different number could come first.
    EXPECT_EQ(lines.find("=90"), lines.find("=901")) << lines;
    // The search starts after the first record's 008, so it finds the one of the second record. It
    // must be the one made from 3008, not the text the worksheet left in tag 8.
    const std::size_t second = lines.find("=008  ", at008 + 1);
    ASSERT_NE(second, std::string::npos) << lines;
    EXPECT_EQ(lines.substr(second + 12, 34), "s1979" + std::string(24, '\\') + "por\\d") << lines;
    // The worksheet's text as it stood.
    EXPECT_NE(lines.find("=908  \\\\$a      s bl # #r        #opr"), std::string::npos) << lines;
}

// A database named without its extension: progress runs over the master file's size, as
// it does over an export's.
TEST(MasterFileRecordMode, ProgressRisesToTheDatabaseSize)
{
    TempDir dir;
    std::vector<TestRecord> records;
    for (std::uint32_t mfn = 1; mfn <= 3000; ++mfn)
        records.push_back({mfn, {{24, "Title number " + std::to_string(mfn)}}});
    const TestDatabase db(MasterLayout::Packed18, 0, records);
    db.write(dir, "DB");
    // Each of the three names must give the master file's size as the total, even when the
    // cross-reference file is the one named.
    for (const char *name : {"DB", "DB.xrf", "DB.mst"}) {
        RecordModeOptions run;
        run.input = dir.path(name);
        run.output = dir.path("out.mrc");
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        run.progress = [&](std::uint64_t done, std::uint64_t total) {
            calls.emplace_back(done, total);
        };
        EXPECT_EQ(convertRecords(run).recordsWritten, 3000u) << name;
        ASSERT_GE(calls.size(), 2u) << name;
        // Progress may repeat a value but must not go back. The last call has to reach the total
        // exactly, so a caller can take it for the end.
        for (std::size_t i = 1; i < calls.size(); ++i)
            EXPECT_LE(calls[i - 1].first, calls[i].first) << name;
        EXPECT_EQ(calls.front().second, db.mst.size()) << name;
        EXPECT_EQ(calls.back(),
                  std::make_pair(std::uint64_t(db.mst.size()), std::uint64_t(db.mst.size())))
            << name;
    }
}

// What is odd about a cross-reference block is said once, though the layout is found from
// the first records before they are read.
TEST(MasterFileCheck, SaysWhatIsOddAboutACrossReferenceBlockOnce)
{
    TempDir dir;
    std::vector<TestRecord> records;
    // With 200 MFNs the pointers need two blocks, 127 in the first and 73 in the second, so there
    // is a first and a last one to mislabel.
    for (std::uint32_t mfn = 1; mfn <= 200; ++mfn)
        records.push_back({mfn, {{24, "Title " + std::to_string(mfn)}}});
    TestDatabase db(MasterLayout::Packed18, 0, records);
    put(db.xrf, 0, -1, 4); // block 1 of 2 says it is the last
    put(db.xrf, 512, 2, 4); // block 2 does not
    const MasterFileCheck check = checkMasterFile(db.write(dir, "DB"));
    EXPECT_EQ(check.counts.active, 200u);
    // Compares the whole list, so a warning given twice, once while finding the layout and once
    // while reading, would fail here.
    EXPECT_EQ(check.warnings,
              (std::vector<std::string> {
                  "block 1 of the cross-reference file says it is the last, and is not",
                  "block 2 of the cross-reference file is the last and does not say so"}));
}

// The check of a database reads what a conversion leaves out (logically deleted records)
// and counts every MFN by what the cross-reference file says of it.
TEST(MasterFileCheck, ReadsEveryRecordDeletedOnesTooAndListsTheBadOnes)
{
    TempDir dir;
    TestDatabase db(MasterLayout::Aligned20, 0, sampleRecords());
    const std::string path = db.write(dir, "DB");
    MasterFileCheck check = checkMasterFile(dir.path("DB"));
    EXPECT_TRUE(check.clean()) << check.text();
    EXPECT_EQ(check.masterPath, path);
    EXPECT_EQ(check.layout, MasterLayout::Aligned20);
    EXPECT_EQ(check.counts.active, 4u);
    EXPECT_EQ(check.counts.logicallyDeleted, 1u);
    EXPECT_EQ(check.counts.physicallyDeleted, 1u);
    // Includes the field of the logically deleted MFN 4, but not that of MFN 5, whose pointer
    // leads nowhere.
    EXPECT_EQ(check.fields, 11u);
    EXPECT_EQ(check.zeroLengthFields, 1u);
    EXPECT_EQ(check.longTags, 2u);
    EXPECT_NE(check.text().find("4 active, 1 logically deleted, 1 physically deleted, 0 bad"),
              std::string::npos)
        << check.text();

    // The deleted record (MFN 4) with a STATUS no record has, and MFN 6 pointed past the end.
    put(db.mst, db.offsets[3] + 18, 7, 2);
    // The file is a whole number of blocks long. Block numbers count from 1, so adding 9 points
    // eight blocks past the end, however long the sample records make the file.
    put(db.xrf, pointerAt(6), std::int64_t(db.mst.size() / 512 + 9) * 2048, 4);
    db.write(dir, "DB");
    check = checkMasterFile(path);
    EXPECT_FALSE(check.clean());
    // MFN 6 is lost to the active ones, leaving 3. MFN 4 is a deleted record, yet its damage
    // counts as bad too, because the check reads deleted records as well.
    EXPECT_EQ(check.counts.active, 3u);
    EXPECT_EQ(check.counts.bad, 2u);
    const std::string text = check.text();
    EXPECT_NE(text.find("\nMFN 4 at byte " + std::to_string(db.offsets[3]) + ": its STATUS is 7"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nMFN 6 at byte "), std::string::npos) << text;
    EXPECT_NE(text.find("beyond the end of the master file"), std::string::npos) << text;

    // Without its cross-reference file it is walked, when asked.
    std::filesystem::remove(dir.path("DB.xrf"));
    // A check does not fall back to walking by itself: without the second argument a missing
    // cross-reference file is an error.
    EXPECT_THROW(checkMasterFile(path), EInOutError);
    check = checkMasterFile(path, true);
    EXPECT_TRUE(check.crossReferencePath.empty());
    EXPECT_NE(check.text().find("walked from the front"), std::string::npos) << check.text();
}

} // namespace

namespace {

// What a master file's input hands out, with the counts after each: what the run writes, the
// bad file and the report are made of.
struct Handed
{
    // One line for each record or bad record in the order they came, and one for the end.
    // Comparing the lists thus compares order as well as content.
    std::vector<std::string> events;
    std::uint64_t zeroLength = 0;
    std::uint64_t highestMfn = 0;
};

std::string countsText(const MasterCounts &c)
{
    return std::to_string(c.active) + "/" + std::to_string(c.logicallyDeleted) + "/"
        + std::to_string(c.physicallyDeleted) + "/" + std::to_string(c.unused) + "/"
        + std::to_string(c.bad);
}

// Runs the input to its end with the given number of threads and batch limits, and writes down
// everything a caller can see. The counts go into each line, because they must stand as they were
// at that record: threads that read ahead must not let later records show in them.
Handed handOut(const std::string &path, MasterFile::Options options, unsigned threads,
               std::size_t batchMfns, std::size_t batchBytes)
{
    MasterFileInput input(path, options, threads, batchMfns, batchBytes);
    Handed handed;
    IsoRecord record;
    const auto onBad = [&](const BadRecord &b) {
        handed.events.push_back("bad " + std::to_string(b.number) + " at "
                                + std::to_string(b.offset) + ": " + b.reason + " ["
                                + countsText(input.counts()) + "]");
    };
    while (input.next(record, onBad)) {
        std::string fields;
        for (const IsoField &f : record.fields)
            fields += std::string(f.tag()) + "@" + std::to_string(f.start) + ",";
        handed.events.push_back(
            "record " + std::to_string(record.number) + " at " + std::to_string(record.offset)
            + " of " + std::to_string(record.rawLength) + (record.deleted ? " deleted " : " ")
            + fields + " " + record.bytes + " [" + countsText(input.counts()) + "]");
    }
    handed.events.push_back("end [" + countsText(input.counts()) + "]");
    handed.zeroLength = input.zeroLengthFields();
    handed.highestMfn = input.highestMfn();
    return handed;
}

// Read on threads, batches of a few MFNs or a few bytes, a database hands out the records,
// bad records and counts of one thread, in the same order: across the joins of batches, a
// batch that fills up before its last MFN, damage of every kind and a cross-reference file
// that ends early.
void expectSameOnThreads(const std::string &path, const std::string &what)
{
    // Both runs follow the cross-reference file, since the walk option is false in each. The
    // yardstick is one thread with batches of a single MFN.
    for (const MasterFile::Options options :
         {MasterFile::Options {false, false}, MasterFile::Options {true, false}}) {
        const Handed one = handOut(path, options, 1, 1, 1);
        // The closing line is there even for an empty database, so more than one line means that
        // something was really handed out to compare.
        ASSERT_GT(one.events.size(), 1u) << what;
        struct Split
        {
            unsigned threads;
            std::size_t mfns, bytes;
        };
        // The limits aim at different joins. One byte makes a batch full after its first record,
        // 127 MFNs match a block of pointers, 128 run over its edge, and 1000 take in the whole of
        // the 700-MFN database at once.
        for (const Split split :
             {Split {2, 1, 1 << 20}, Split {3, 2, 1}, Split {8, 5, 300}, Split {16, 127, 4000},
              Split {4, 128, 1 << 20}, Split {3, 1000, 1 << 20}}) {
            const Handed many = handOut(path, options, split.threads, split.mfns, split.bytes);
            const std::string how = what + ", " + std::to_string(split.threads) + " threads, "
                + std::to_string(split.mfns) + " MFNs or " + std::to_string(split.bytes)
                + " bytes a batch" + (options.includeDeleted ? ", deleted included" : "");
            EXPECT_EQ(many.events, one.events) << how;
            EXPECT_EQ(many.zeroLength, one.zeroLength) << how;
            EXPECT_EQ(many.highestMfn, one.highestMfn) << how;
        }
    }
}

TEST(MasterFileOnThreads, HandsOutWhatOneThreadDoesWhateverTheDamage)
{
    TempDir dir;
    std::vector<TestRecord> records;
    // The remainders use different numbers so that the oddities fall on different MFNs and now and
    // then together. MFNs 7, 57, 107 and so on have no pointer. Status and pointer are set
    // separately, so MFN 31 has a deleted status under a plain pointer and MFN 37 the reverse.
    for (std::uint32_t mfn = 1; mfn <= 700; ++mfn) {
        if (mfn % 50 == 7)
            continue; // no pointer
        TestRecord r {mfn,
                      {{24, "Title " + std::to_string(mfn)}, {70, std::string(mfn % 61, 'a')}}};
        if (mfn % 23 == 0)
            r.fields.push_back({3005, ""}); // zero-length
        if (mfn % 31 == 0)
            r.status = 1;
        if (mfn % 37 == 0)
            r.pointer = TestRecord::Pointer::Negated;
        if (mfn % 41 == 0)
            r.pointer = TestRecord::Pointer::PhysicallyDeleted;
        if (mfn % 97 == 0)
            r.fields.push_back({50, std::string(1500, 'n')}); // across blocks
        records.push_back(r);
    }
    TestDatabase db(MasterLayout::Packed18, 0, records);
    // Finds where a record was laid out. MFNs that were left out have no place and give 0, which
    // is the control record, so the damage below must name MFNs that exist.
    const auto record = [&](std::uint32_t mfn) {
        for (std::size_t k = 0; k < records.size(); ++k)
            if (records[k].mfn == mfn)
                return db.offsets[k];
        return std::uint64_t(0);
    };
    // Damage of each kind, here and there.
    put(db.xrf, pointerAt(100), 100000 * 2048, 4); // beyond the file
    db.xrf.replace(pointerAt(101), 4, db.xrf.substr(pointerAt(99), 4)); // a loop back
    put(db.mst, record(150) + 16, 9, 2); // STATUS
    put(db.mst, record(151) + 12, 31, 2); // BASE
    put(db.mst, record(152) + 4, 20, 2); // MFRL
    put(db.mst, record(300) + 18 + 2, 4000, 2); // a field outside
    // The third block serves MFNs 255 to 381, so this one label touches a long run of MFNs rather
    // than a single record.
    put(db.xrf, 512 * 2, 77, 4); // the third block of pointers calls itself block 77
    expectSameOnThreads(db.write(dir, "DB"), "a damaged database");

    // Cut short inside its last records; the cross-reference file with three bytes of a
    // block more, and with a block less than its MFNs need.
    db.mst.resize(record(690) + 10);
    expectSameOnThreads(db.write(dir, "CUT"), "a database cut short");
    // Damage adds up from here: the master file stays cut short while the cross-reference file
    // changes. Each state is written under its own name.
    db.xrf += "abc";
    expectSameOnThreads(db.write(dir, "XRF3"), "three bytes more of XRF");
    // Takes off the three bytes and one whole block. The 700 MFNs need six blocks, so five remain,
    // enough for MFN 635, while the control record still gives 701 as the next.
    db.xrf.resize(db.xrf.size() - 3 - 512);
    expectSameOnThreads(db.write(dir, "XRFSHORT"), "a block of XRF less");
}

TEST(MasterFileOnThreads, HandsOutWhatOneThreadDoesForEveryLayoutAndCorpusDatabase)
{
    TempDir dir;
    // Wide22 with no shift is tried here and not in the layout suite. Records then follow the
    // layout's own 2-byte alignment.
    for (const LayoutCase c :
         {LayoutCase {MasterLayout::Aligned20, 6}, LayoutCase {MasterLayout::Wide24, 3},
          LayoutCase {MasterLayout::Wide22, 0}})
        expectSameOnThreads(TestDatabase(c.layout, c.shift, sampleRecords()).write(dir, "DB"),
                            masterLayoutName(c.layout));
    const std::filesystem::path corpus = std::string(VELDRA_CORPUS_DIR) + "/isisdb";
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    int read = 0;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        const std::string path = entry.path().string();
        const std::string xrf = path.substr(0, path.size() - 4) + ".xrf";
        // The order matters: asking the size of a missing file throws, and so does opening a
        // database that has no cross-reference file. An empty database, whose next MFN is 1, is
        // left out because the comparison insists on something handed out.
        if (entry.path().extension() != ".mst" || !std::filesystem::exists(xrf)
            || std::filesystem::file_size(xrf) < 512 || MasterFile(path, {}).nextMfn() <= 1)
            continue;
        expectSameOnThreads(path, entry.path().filename().string());
        ++read;
    }
    // Guards against the filter above passing over nearly everything, which would leave the test
    // green with little compared.
    EXPECT_GT(read, 20);
}

} // namespace
