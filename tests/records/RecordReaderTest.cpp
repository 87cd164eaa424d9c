/*
 * Checks that RecordReader cuts a stream of bytes into ISO 2709 records and bad records, and goes
 * on after damage. Most tests build a record with isoRecord, overwrite chosen bytes, lay it out
 * with withBreaks and hand the result to readAll, which drains the reader and checks that the
 * sizes add up to the input. Good records placed around a damaged one show where reading resumed,
 * through their count, numbers and offsets. The corpus tests run readAll over files on disk and
 * skip themselves when the folder is absent.
 */
#include "records/RecordReader.h"

#include "IsoRecords.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace {

// What one run over an input gives: records and bad in the order the reader delivered them, and
// two values taken from the reader after its last record.
struct ReadResult
{
    std::vector<IsoRecord> records;
    std::vector<BadRecord> bad;
    std::uint64_t skipped = 0;
    LineBreaks breaks = LineBreaks::None;
};

// Reads bytes through the reader in small pieces, as a file would come.
ReadResult readAll(const std::string &bytes, std::size_t piece = 7)
{
    // The default piece of 7 bytes is shorter than the 24-byte leader, so leaders, directory
    // entries and separators are split across reads.
    RecordReader reader(sourceOf(bytes, piece));
    ReadResult result;
    IsoRecord record;
    // The pieces of a long bad record are joined again.
    const auto onBad = [&](const BadRecord &b) {
        // Later pieces add only their bytes, so reason, kind, offset and number stay those of the
        // first piece. The else branch needs that first piece to be in the list already, because
        // back() on an empty vector is undefined.
        if (b.firstPiece)
            result.bad.push_back(b);
        else
            result.bad.back().bytes += b.bytes;
    };
    while (reader.next(record, onBad))
        result.records.push_back(record);
    // Asked for after next has returned false, so that filler behind the last record is in the
    // count.
    result.skipped = reader.bytesSkipped();
    result.breaks = reader.lineBreaks();
    // Nothing is lost: every byte is in a record, a bad record or the skipped count.
    std::uint64_t accounted = result.skipped;
    // rawLength and not bytes.size(), since bytes has the layout's line breaks taken out and the
    // sum would fall short by them.
    for (const IsoRecord &r : result.records)
        accounted += r.rawLength;
    for (const BadRecord &b : result.bad)
        accounted += b.bytes.size();
    EXPECT_EQ(accounted, bytes.size());
    // Bad records take a number too, and a bad record that came in several pieces counts once.
    EXPECT_EQ(reader.recordsRead(), result.records.size() + result.bad.size());
    return result;
}

} // namespace

TEST(RecordReader, FindsFieldsByTheDirectoryWhateverTheLayout)
{
    const std::string record =
        isoRecord({{11, "onze"}, {22, "^avinte^bdois"}, {333, std::string(90, 'z')}}, '#', '#');
    for (const auto &[layout, breaks] : {std::pair {std::string("\r\n"), LineBreaks::CRLF},
                                         {std::string("\n"), LineBreaks::LF},
                                         {std::string(), LineBreaks::None}}) {
        const ReadResult r = readAll(withBreaks(record, layout) + withBreaks(record, layout));
        ASSERT_EQ(r.records.size(), 2u);
        EXPECT_TRUE(r.bad.empty());
        EXPECT_EQ(r.breaks, breaks);
        const IsoRecord &first = r.records[0];
        // bytes is the record without its layout and asInFile puts the line breaks back, so the
        // two differ except in the layout without breaks.
        EXPECT_EQ(first.bytes, record);
        EXPECT_EQ(first.asInFile(), withBreaks(record, layout));
        EXPECT_EQ(first.fieldSeparator, '#');
        ASSERT_EQ(first.fields.size(), 3u);
        EXPECT_EQ(first.fields[1].tag(), "022");
        EXPECT_EQ(first.fieldData(first.fields[1]), "^avinte^bdois");
        // Offsets count bytes of the file, line breaks included, so the second record starts after
        // the laid-out size of the first.
        EXPECT_EQ(r.records[1].offset, withBreaks(record, layout).size());
        EXPECT_EQ(r.records[1].number, 2u);
    }
}

TEST(RecordReader, HashInTheDataIsDataWhenTheDirectorySaysSo)
{
    // '#' ends fields and records here, and the second field holds four of them. A reader that cut
    // at separators would end that field at "C"; the length in its directory entry carries it to
    // the end.
    const std::string record =
        isoRecord({{100, "1#^aSmith, John"}, {245, "C# &#1234; ##"}}, '#', '#');
    const ReadResult r = readAll(withBreaks(record, "\n"));
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].fieldData(r.records[0].fields[1]), "C# &#1234; ##");
}

TEST(RecordReader, ACarriageReturnInTheDataIsKept)
{
    // The layout is a bare LF, so this CR belongs to the field. Dropping it as half of a CR LF
    // would leave the field a byte shorter than its directory entry says.
    const std::string record = isoRecord({{1, "line\r"}, {2, "x"}});
    const ReadResult r = readAll(withBreaks(record, "\n"));
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].fieldData(r.records[0].fields[0]), "line\r");
}

TEST(RecordReader, BadRecordsAreReportedAndTheReaderGoesOn)
{
    const std::string good = isoRecord({{10, "good"}});
    std::string outside = isoRecord({{10, "bad"}});
    // 24 steps over the leader and 3 over the tag, which leaves the four length digits of the
    // first directory entry.
    outside.replace(24 + 3, 4, "0999"); // a field longer than the record
    // The hand-made leader of the last case gives a base address of 30. Less the 24 bytes of the
    // leader and the directory's separator, that leaves 5 bytes of directory, which is no multiple
    // of 12. "99999" passes as a length but stops short of a whole leader, while the 30 bytes of
    // the truncated record hold the leader and 6 bytes of its directory.
    const struct
    {
        const char *what;
        std::string input;
        std::size_t good;
        std::vector<std::string> reasons;
    } cases[] = {
        {"garbage between records",
         good + "GARBAGE!" + good,
         2,
         {"the record length is not five digits"}},
        {"a field outside the record",
         good + outside + good,
         2,
         {"a field lies outside the record"}},
        {"a truncated last record",
         good + good.substr(0, 30),
         1,
         {"the file ends inside the record"}},
        {"99999 at the end", good + "99999", 1, {"the file ends inside a leader"}},
        {"a leader of garbage", std::string(200, 'x'), 0, {"the record length is not five digits"}},
        {"a directory of a wrong size",
         good + "00040" + "0000000" + "00030" + "0004500" + std::string(16, 'y') + good,
         2,
         {"the directory is not a multiple of 12 bytes"}},
    };
    for (const auto &c : cases) {
        const ReadResult r = readAll(c.input);
        EXPECT_EQ(r.records.size(), c.good) << c.what;
        std::vector<std::string> reasons;
        for (const BadRecord &b : r.bad)
            reasons.push_back(b.reason);
        EXPECT_EQ(reasons, c.reasons) << c.what;
    }
    // The garbage takes number 2 like a record would, so the good record after it is number 3.
    const ReadResult r = readAll(good + "GARBAGE!" + good);
    ASSERT_EQ(r.bad.size(), 1u);
    EXPECT_EQ(r.bad[0].offset, good.size());
    EXPECT_EQ(r.bad[0].number, 2u);
    EXPECT_EQ(r.bad[0].bytes, "GARBAGE!");
    EXPECT_EQ(r.records[1].number, 3u);
}

TEST(RecordReader, ADamagedRecordIsOneBadRecordWhereItsDirectorySaysItEnds)
{
    // ISIS data full of digits and "#", so that plausible leaders stand inside the record.
    const std::string good = isoRecord(
        {{10, "00120000000000250004500#"}, {20, "#00099 " + std::string(120, '7')}}, '#', '#');
    // Overwrites as many bytes as it is given, so the damaged copy keeps the size of good and its
    // other offsets stay true.
    const auto damaged = [&](std::size_t at, const std::string &bytes) {
        std::string r = good;
        r.replace(at, bytes.size(), bytes);
        return r;
    };
    // Both wrong lengths leave the directory whole, so the reason can name the length claimed and
    // the one found. 24 + 12 + 12 is the place after the leader and two entries, where the
    // directory's separator stands. 24 + 12 + 7 skips the second entry's tag and length, so "99"
    // raises its five-digit start to 99000 or more.
    const struct
    {
        const char *what;
        std::string record;
        std::string reason;
        ProblemKind kind;
    } cases[] = {
        {"a length too small", damaged(0, "00100"),
         "the record length says 100 bytes; its directory and separators end it after "
             + std::to_string(good.size()),
         ProblemKind::Length},
        {"a length too large", damaged(0, "00300"),
         "the record length says 300 bytes; its directory and separators end it after "
             + std::to_string(good.size()),
         ProblemKind::Length},
        {"the directory's separator gone", damaged(24 + 12 + 12, "x"),
         "the last field does not end with the field separator", ProblemKind::Separator},
        {"a directory entry's start out of the record", damaged(24 + 12 + 7, "99"),
         "a field lies outside the record", ProblemKind::Directory},
    };
    for (const auto &c : cases) {
        // The layout decides where the damaged record's line breaks fall and whether there are
        // any; its end must be found in all three.
        for (const std::string layout : {"\r\n", "\n", ""}) {
            const std::string input =
                withBreaks(good, layout) + withBreaks(c.record, layout) + withBreaks(good, layout);
            const ReadResult r = readAll(input);
            EXPECT_EQ(r.records.size(), 2u) << c.what;
            ASSERT_EQ(r.bad.size(), 1u) << c.what;
            EXPECT_EQ(r.bad[0].reason, c.reason) << c.what;
            EXPECT_EQ(r.bad[0].kind, c.kind) << c.what;
            // The line breaks of the damaged record go with its bytes. Left behind, they would
            // have to be skipped or would stand before the next leader.
            EXPECT_EQ(r.bad[0].bytes, withBreaks(c.record, layout)) << c.what;
            EXPECT_EQ(r.bad[0].number, 2u) << c.what;
        }
    }
}

TEST(RecordReader, ADamagedRecordEndsWhereItsLengthSaysWhenItsDirectoryCannotTell)
{
    // A record whose data holds a whole record, as a test file of MARC 21 readers does: the
    // record inside must not be read out of the damaged one.
    const std::string inner = isoRecord({{10, "inner"}});
    const std::string good = isoRecord({{10, "text"}, {20, inner}, {30, "more"}});
    const std::string neighbour = isoRecord({{10, "neighbour"}});
    const auto damaged = [&](std::size_t at, const std::string &bytes) {
        std::string r = good;
        r.replace(at, bytes.size(), bytes);
        return r;
    };
    // Each case spoils what the directory could say and leaves the record length as it was, which
    // is then the way to the end. The third digit of the second entry's length becomes "x", that
    // length becomes 999, the base address becomes 20, below the 24 bytes of the leader, or the
    // last field loses its separator, which stands just before the record separator at size - 2.
    const struct
    {
        const char *what;
        std::string record;
        std::string reason;
    } cases[] = {
        {"a directory entry not digits", damaged(24 + 12 + 5, "x"),
         "a directory entry is not digits"},
        {"a field beyond the record", damaged(24 + 12 + 3, "0999"),
         "a field lies outside the record"},
        {"a base address out of range", damaged(12, "00020"),
         "the base address lies inside the leader"},
        {"a field separator gone", damaged(good.size() - 2, "x"),
         "the last field does not end with the field separator"},
    };
    for (const auto &c : cases) {
        for (const std::string layout : {"\r\n", "\n", ""}) {
            // With last set nothing follows the damaged record, so its length must be matched
            // against the end of the file and not against a next leader.
            for (const bool last : {false, true}) {
                const std::string input = withBreaks(neighbour, layout)
                    + withBreaks(c.record, layout) + (last ? "" : withBreaks(neighbour, layout));
                const ReadResult r = readAll(input);
                EXPECT_EQ(r.records.size(), last ? 1u : 2u) << c.what;
                ASSERT_EQ(r.bad.size(), 1u) << c.what << " " << last;
                EXPECT_EQ(r.bad[0].reason, c.reason) << c.what;
                EXPECT_EQ(r.bad[0].bytes, withBreaks(c.record, layout)) << c.what;
            }
        }
    }
}

// The nine digits of a directory entry are told together: a byte that is no digit in any of
// them, just beside the digits or far from them, makes the record bad.
TEST(RecordReader, AnyByteOfADirectoryEntrysNumbersThatIsNoDigitMakesTheRecordBad)
{
    const std::string good = isoRecord({{10, "text"}, {20, "more"}});
    const std::string neighbour = isoRecord({{10, "neighbour"}});
    // The two directory entries begin at 24 and at 24 + 12 = 36.
    for (std::size_t entry : {24u, 36u}) {
        // Nine digits follow the three bytes of the tag: four of length and five of start.
        for (std::size_t digit = 0; digit < 9; ++digit) {
            // '/' and ':' are the neighbours of '0' and '9' in ASCII. 0xB0, 0xB9 and 0xBA are '0',
            // '9' and ':' with the top bit set, which a test that ignores that bit would take
            // wrongly.
            for (const char c :
                 {'/', ':', ' ', 'x', '\x00', '\x80', '\xB0', '\xB9', '\xBA', '\xFF'}) {
                std::string record = good;
                record[entry + 3 + digit] = c;
                const ReadResult r = readAll(neighbour + record + neighbour);
                // The byte is printed as a number because several of these values have no visible
                // character; those from 0x80 up show as negative where char is signed.
                EXPECT_EQ(r.records.size(), 2u) << entry << " " << digit << " " << int(c);
                ASSERT_EQ(r.bad.size(), 1u) << entry << " " << digit << " " << int(c);
                EXPECT_EQ(r.bad[0].reason, "a directory entry is not digits")
                    << entry << " " << digit << " " << int(c);
            }
        }
    }
}

TEST(RecordReader, EachDamagedRecordBetweenRecordSeparatorsIsABadRecordOfItsOwn)
{
    const std::string good = isoRecord({{10, "good"}, {20, "more text"}});
    const auto damaged = [&](std::size_t at, const std::string &bytes) {
        std::string r = good;
        r.replace(at, bytes.size(), bytes);
        return r;
    };
    // Damaged leaders that fail the leader's checks but still look like leaders.
    const struct
    {
        std::string record;
        std::string reason;
    } cases[] = {
        {damaged(12, "99937"), "the base address lies beyond the record length"},
        {damaged(12, "00000"), "the base address lies inside the leader"},
        {damaged(12, "00038"), "the directory is not a multiple of 12 bytes"},
        {damaged(12, "f0037"), "the base address is not five digits"},
        {damaged(20, "95"), "the entry map does not make 12-byte directory entries"},
    };
    // The damaged records stand back to back with no good one between them, so each end has to be
    // found with another damaged leader behind it.
    std::string input = good;
    for (const auto &c : cases)
        input += c.record;
    input += good;
    const ReadResult r = readAll(input);
    EXPECT_EQ(r.records.size(), 2u);
    ASSERT_EQ(r.bad.size(), std::size(cases));
    for (std::size_t i = 0; i < r.bad.size(); ++i) {
        // The good record in front is number 1, so the bad record at index 0 is number 2.
        EXPECT_EQ(r.bad[i].number, i + 2);
        EXPECT_EQ(r.bad[i].reason, cases[i].reason);
        EXPECT_EQ(r.bad[i].bytes, cases[i].record);
    }
    EXPECT_EQ(r.records[1].number, std::size(cases) + 2);

    // A "#" also stands in texts: after one, only a leader that holds begins a record, so
    // a damaged record whose text looks like a damaged leader stays one bad record.
    const std::string hashGood = isoRecord({{10, "good"}}, '#', '#');
    // After its '#', the text reads as a leader with a length of 127 and a base address of 99937.
    // That address lies beyond the length, so this leader does not hold and must not start a
    // record.
    std::string hashBad =
        isoRecord({{10, "text"}, {20, "#00127     2299937   4500 and more"}}, '#', '#');
    hashBad.replace(0, 1, "x"); // neither its length
    hashBad.replace(12, 5, "99999"); // nor its directory can say where it ends
    const ReadResult hash = readAll(hashGood + hashBad + hashGood);
    EXPECT_EQ(hash.records.size(), 2u);
    ASSERT_EQ(hash.bad.size(), 1u);
    EXPECT_EQ(hash.bad[0].bytes, hashBad);
}

TEST(RecordReader, ALengthThatRecordSeparatorsContradictIsTheReason)
{
    // Records whose leader and directory count a byte their data no longer holds: one byte
    // of the first field is gone.
    const std::string good = isoRecord({{10, "first"}, {20, "second"}});
    std::string shortened = good;
    // 24 + 2 * 12 + 1 is the first byte of data, the 'f' of "first". Without it the first field's
    // separator stands one place earlier than the directory entry says, and the record separator
    // does too.
    shortened.erase(24 + 2 * 12 + 1, 1);
    const std::string said = "the record length says " + std::to_string(good.size()) + " bytes; ";
    const std::string size = std::to_string(shortened.size());
    const std::string where = "; field 010 does not end where its directory entry says";
    for (const std::string layout : {"\r\n", "\n", ""}) {
        // The first shortened record is followed by another leader and the second by the end of
        // the file, which gives the two wordings of the reason.
        const ReadResult r = readAll(withBreaks(good, layout) + withBreaks(shortened, layout)
                                     + withBreaks(shortened, layout));
        EXPECT_EQ(r.records.size(), 1u);
        ASSERT_EQ(r.bad.size(), 2u);
        EXPECT_EQ(r.bad[0].reason,
                  said + "a record separator and the next leader end it after " + size + where);
        EXPECT_EQ(r.bad[1].reason,
                  said + "the file ends after " + size + ", with a record separator" + where);
        EXPECT_EQ(r.bad[1].bytes, withBreaks(shortened, layout));
    }
}

TEST(RecordReader, ALongBadRegionComesInPiecesThatJoinToItsBytes)
{
    const std::string good = isoRecord({{10, "after"}});
    // With pieces of at most 1 MiB, 3 MiB and 5 bytes cannot come in fewer than four. Five '1's in
    // a row also read as a record length, so leaders seem possible nearly everywhere in the
    // region.
    std::string region(3 * 1024 * 1024 + 5, '1');
    region[1000] = 'x';
    std::size_t at = 0;
    const std::string input = region + good;
    // Fills the whole buffer when it can and returns 0 once the input is used up, which is the end
    // of the file. The lambda refers to at and input, so both must outlive the reader.
    RecordReader reader([&](std::uint8_t *buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, input.size() - at);
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        return n;
    });
    std::vector<BadRecord> pieces;
    IsoRecord record;
    std::vector<IsoRecord> records;
    // Drives the reader directly, because readAll would join the pieces this test has to look at.
    while (reader.next(record, [&](const BadRecord &b) { pieces.push_back(b); }))
        records.push_back(record);
    ASSERT_GE(pieces.size(), 3u);
    std::string joined;
    for (const BadRecord &piece : pieces) {
        EXPECT_LE(piece.bytes.size(), 1024u * 1024u);
        EXPECT_EQ(piece.number, 1u);
        // The offset is that of the whole region, not of the piece, and the number stays the same
        // as well.
        EXPECT_EQ(piece.offset, 0u);
        // The loop variable refers to the element inside the vector, so comparing addresses tells
        // the first piece from the others.
        EXPECT_EQ(piece.firstPiece, &piece == &pieces.front());
        joined += piece.bytes;
    }
    EXPECT_EQ(joined, region);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number, 2u);
    EXPECT_EQ(records[0].offset, region.size());
}

TEST(RecordReader, FillerBetweenRecordsIsSkippedAndCounted)
{
    const std::string good = isoRecord({{10, "x"}});
    // The second filler is given its length of 4, since the literal holds zero bytes and would
    // otherwise end at the first of them.
    for (const std::string &filler : {std::string("\x1A\x1A\x1A"), std::string("\0\0 \0", 4)}) {
        const ReadResult r = readAll(filler + good + filler + good + filler);
        EXPECT_EQ(r.records.size(), 2u);
        EXPECT_TRUE(r.bad.empty());
        // The filler stands before, between and after the two records, which makes three runs.
        EXPECT_EQ(r.skipped, 3 * filler.size());
    }
    // Line breaks after a record may be its layout's; either way nothing is lost.
    const ReadResult breaks = readAll("\r\n" + good + "\r\n\r\n" + good + "\r\n");
    EXPECT_EQ(breaks.records.size(), 2u);
    EXPECT_TRUE(breaks.bad.empty());
    EXPECT_TRUE(readAll("").records.empty());
    EXPECT_EQ(readAll("\n\n\r\n").skipped, 4u);
}

TEST(RecordReader, MixedLineBreaksAreReadRecordByRecord)
{
    const std::string record = isoRecord({{10, std::string(100, 'a')}});
    // The last record has no line break at all. What breaks reports for such a mixture is left
    // open; only the records and the byte count are checked.
    const ReadResult r = readAll(withBreaks(record, "\r\n") + withBreaks(record, "\n") + record);
    EXPECT_EQ(r.records.size(), 3u);
    EXPECT_TRUE(r.bad.empty());
}

// Real exports and MARC files written by others, when the corpus is beside the project.
// The control record of a master file: CTLMFN 0, the next MFN, the last block, its position.
std::string masterFileStart(std::uint32_t nextMfn)
{
    std::string control(64, '\0');
    // Writes the value with its lowest byte first: 3 becomes 03 00 00 00. The shift binds tighter
    // than &, so each byte is moved down before it is masked.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            control[at + std::size_t(k)] = char(v >> (8 * k) & 0xFF);
    };
    // Bytes 0 to 3 keep their zeros, which is the CTLMFN of 0.
    put32(4, nextMfn);
    put32(8, 1);
    control[12] = '\x41';
    return control;
}

TEST(RecordReader, AMasterFileIsOneBadRecordThatSaysWhatItIs)
{
    // Record 1 at 64: MFN 1, then a leader whose bytes are no ISO 2709 digits.
    std::string record1("\x01\0\0\0\x40\0\0\0\x01\0\x40\0\x1e\0\x01\0\0\0", 18);
    // The 18 bytes above and these six zeros make 24, so what stands at 64 has the size of a
    // leader but no digits in it.
    record1 += std::string(6, '\0') + "Title of the first record";
    // Each of the last three cases spoils one mark of a control record: the type at 14, the zeros
    // after 16, or a next MFN above 0. The empty database has 64 + 448 = 512 bytes and a next MFN
    // of 1, so it must be told by the control record alone.
    const struct
    {
        const char *what;
        std::string bytes;
        bool masterFile;
    } cases[] = {
        {"two records", masterFileStart(3) + record1 + std::string(300, '\0'), true},
        {"an empty database", masterFileStart(1) + std::string(448, '\0'), true},
        {"longer than a piece", masterFileStart(2) + record1 + std::string(3 << 20, 'x'), true},
        {"a type above 1", masterFileStart(3).replace(14, 1, "\x07") + record1, false},
        {"bytes after 16 are not zero", masterFileStart(3).replace(40, 1, "x") + record1, false},
        {"next MFN 0", masterFileStart(0) + record1, false},
    };
    for (const auto &c : cases) {
        const ReadResult read = readAll(c.bytes, 4096);
        EXPECT_TRUE(read.records.empty()) << c.what;
        // Exactly one bad record is asked for. The 3 MiB case exceeds the 1 MiB limit of a piece,
        // and it passes because readAll joins the pieces into one.
        const bool said =
            read.bad.size() == 1 && read.bad[0].reason == RecordReader::kMasterFileReason;
        EXPECT_EQ(said, c.masterFile) << c.what;
        // For the other files only the absence of the master file reason is fixed, not how their
        // bytes are divided.
        if (c.masterFile) {
            EXPECT_EQ(read.bad[0].bytes, c.bytes) << c.what;
        }
    }
}

TEST(RecordReaderCorpus, EveryMasterFileIsToldAsOne)
{
    const std::filesystem::path folder = std::string(VELDRA_CORPUS_DIR) + "/isisdb";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "the corpus is missing: " << folder;
    int masterFiles = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        // The .iso files are read as counterexamples: they must not be told as master files.
        if (ext != ".mst" && ext != ".iso")
            continue;
        const std::string bytes = readBytes(entry.path().string());
        const ReadResult read = readAll(bytes, 1 << 16);
        // The test for an empty list comes first, because an .iso file may have no bad record to
        // look at.
        const bool said =
            !read.bad.empty() && read.bad[0].reason == RecordReader::kMasterFileReason;
        EXPECT_EQ(said, ext == ".mst") << name;
        if (ext == ".mst") {
            ++masterFiles;
            EXPECT_EQ(read.bad.size(), 1u) << name;
        }
    }
    // Without this, a folder holding no .mst file would pass with nothing checked.
    EXPECT_GT(masterFiles, 0);
}

TEST(RecordReaderCorpus, ReadsEveryRealFileAsItsNotesSay)
{
    const std::string corpus = VELDRA_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "corpus not present";
    const struct
    {
        const char *file;
        std::size_t good;
        std::size_t bad;
    } cases[] = {
        {"isis/scieloorg-pyisis_db_cds.iso", 150, 0},
        {"isis/bireme-isis2json_cds.iso", 150, 0},
        {"isis/bireme-isis2json_cds-var.iso", 150, 0},
        {"isis/bireme-isis2json_field3.iso", 1, 0},
        {"isis/bireme-isis2json_LILACS1.iso", 1, 0},
        {"isis/bireme-isis2json_lilacs30.iso", 30, 0},
        {"isis/bireme-cisis_tests_CDS.iso", 150, 0},
        {"isis/bireme-cisis_wxis_cds.iso", 153, 0},
        {"isis/jisis_work_CDS-sorted.iso", 150, 0},
        {"isis/abcd2_marcuni_1-37.iso", 37, 0},
        {"isis/abcd2_marcuni_marcutf8.iso", 4, 0},
        {"isis/abcd2_odds.iso", 45, 0},
        {"isis/abcd2_unicode.iso", 39, 0},
        {"isis/abcd2_stock.iso", 5, 0},
        {"isis/abcd2_gizmo_g850ans.iso", 95, 0},
        {"marc21/marc-record_camel.usmarc", 10, 0},
        {"marc21/marc-record_cameleof.usmarc", 10, 0},
        {"marc21/marc-record_filler.usmarc", 3, 0},
        {"marc21/pymarc_marc.dat", 20, 0},
        {"marc21/yaz_marccol1.u8.marc", 19, 0},
        {"marc21/marc4j_unordered-directory-entries.mrc", 1, 0},
        // Eight records, as yaz reads them; five damaged in their leaders, each on its own.
        {"marc21/pymarc_bad_records.mrc", 3, 5},
        {"isis/ruby-marc_cp866_multirecord_ISIS-STYLE.marc", 0, 2},
    };
    for (const auto &c : cases) {
        const ReadResult r = readAll(readBytes(corpus + "/" + c.file), 64 * 1024);
        EXPECT_EQ(r.records.size(), c.good) << c.file;
        EXPECT_EQ(r.bad.size(), c.bad) << c.file;
    }
    // The field3 fixture: a CR LF splits field 333 in the middle.
    const ReadResult field3 = readAll(readBytes(corpus + "/isis/bireme-isis2json_field3.iso"));
    ASSERT_EQ(field3.records.size(), 1u);
    const IsoRecord &r = field3.records[0];
    ASSERT_EQ(r.fields.size(), 3u);
    EXPECT_EQ(r.fieldData(r.fields[0]), "onze");
    EXPECT_EQ(r.fieldData(r.fields[1]), "^avinte^bdois");
    EXPECT_EQ(r.fields[2].tag(), "333");
    EXPECT_EQ(r.fieldData(r.fields[2]), "zebra^xzulu");
    EXPECT_EQ(field3.breaks, LineBreaks::CRLF);

    // Damaged at their source: reported, and the good records still read.
    const ReadResult damaged = readAll(readBytes(corpus + "/isis/abcd2_marcuni_37-70.iso"), 4096);
    // The good records are counted exactly, but how the damaged stretches are split into bad
    // records is left open.
    EXPECT_EQ(damaged.records.size(), 37u);
    EXPECT_FALSE(damaged.bad.empty());
    // Converted to Latin-1 after it was cut into lines: no leader length holds any more.
    const ReadResult latin = readAll(readBytes(corpus + "/isis/abcd2_marcuni_marcuni_DAMAGED.iso"));
    EXPECT_FALSE(latin.bad.empty());
    const ReadResult offByOne =
        readAll(readBytes(corpus + "/isis/ruby-marc_cp866_multirecord_ISIS-STYLE.marc"));
    // Each leader says a byte more than its record holds, a byte its field 021 lost.
    ASSERT_EQ(offByOne.bad.size(), 2u);
    EXPECT_EQ(offByOne.bad[0].reason,
              "the record length says 1167 bytes; a record separator and the next leader end it "
              "after 1166; field 021 does not end where its directory entry says");
    EXPECT_EQ(offByOne.bad[1].reason,
              "the record length says 1167 bytes; the file ends after 1166, with a record "
              "separator; field 021 does not end where its directory entry says");
}

TEST(RecordReader, DamagedCopiesOfRecordsNeverLoseBytes)
{
    // Good records with bytes changed, dropped or repeated at random: whatever the reader
    // makes of them, every byte is accounted for (readAll checks) and it comes to an end.
    std::mt19937 random(2709);
    const std::string good =
        withBreaks(isoRecord({{10, std::string(150, 'a')}, {20, "b#c"}}, '#', '#'), "\r\n");
    for (int round = 0; round < 300; ++round) {
        std::string input;
        for (int r = 0; r < 4; ++r)
            input += good;
        // From 0 to 5 edits. Five erasures take at most 5 * 30 = 150 bytes, less than one of the
        // four records, so input.size() cannot reach 0 and the modulo below stays valid.
        for (int edits = int(random() % 6); edits > 0; --edits) {
            const std::size_t at = random() % input.size();
            switch (random() % 3) {
            case 0:
                input[at] = char(random());
                break;
            case 1:
                // erase stops at the end of the string when fewer bytes are left than asked for.
                input.erase(at, 1 + random() % 30);
                break;
            default:
                // substr makes a copy first, so the string can take in a part of itself. The
                // inserted bytes repeat those that now follow them.
                input.insert(at, input.substr(at, std::min<std::size_t>(40, input.size() - at)));
            }
        }
        // Piece sizes from 1 to 5000 bytes place the read boundaries differently from round to
        // round.
        const ReadResult r = readAll(input, 1 + random() % 5000);
        // The input starts as four records and grows by at most 5 * 40 = 200 bytes, so a count
        // above 8 would mean records found where none were put.
        EXPECT_LE(r.records.size(), 8u);
    }
}

TEST(RecordReader, ALongRunOfDigitsIsReadThroughAsBadBytes)
{
    // Digits everywhere look like leaders; the search for the next record must still go
    // through them once, not once per place.
    std::string digits(300000, '0');
    // Steps of 7 modulo 10 repeat 0741852963, so any five bytes read as a record length: the first
    // five, "07418", claim 7418 bytes.
    for (std::size_t i = 0; i < digits.size(); ++i)
        digits[i] = char('0' + (i * 7) % 10);
    const ReadResult r = readAll(digits + isoRecord({{10, "after"}}), 65536);
    EXPECT_FALSE(r.bad.empty());
    // Fatal, because the next line takes back() of this list. The last record is looked at since
    // the test does not fix what the digits before it turn into.
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records.back().fieldData(r.records.back().fields[0]), "after");
}
