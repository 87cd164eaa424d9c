#include "records/ParallelRecordReader.h"

#include "IsoRecords.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

namespace {

// Everything a reader hands out, in order, as lines that say it all: what the conversion
// would see of it.
struct Trace
{
    std::vector<std::string> lines;
    std::uint64_t read = 0;
    std::uint64_t skipped = 0;
    std::uint64_t joined = 0;
    std::uint64_t framedAgain = 0;
};

std::string describe(const IsoRecord &r)
{
    std::ostringstream line;
    line << "record " << r.number << " at " << r.offset << " raw " << r.rawLength << " breaks "
         << int(r.breaks) << " separators " << int(r.fieldSeparator) << "/"
         << int(r.recordSeparator) << " fields";
    for (const IsoField &f : r.fields)
        line << " " << f.tag() << ":" << f.start << "+" << f.length;
    line << " bytes " << r.bytes;
    return line.str();
}

std::string describe(const BadRecord &b)
{
    std::ostringstream line;
    line << "bad " << b.number << " at " << b.offset << " kind " << int(b.kind)
         << (b.firstPiece ? " first " : " more ") << b.reason << " bytes " << b.bytes;
    return line.str();
}

template<typename Reader>
Trace traceOf(Reader &reader)
{
    Trace t;
    IsoRecord record;
    while (reader.next(record, [&](const BadRecord &b) { t.lines.push_back(describe(b)); }))
        t.lines.push_back(describe(record));
    t.read = reader.recordsRead();
    t.skipped = reader.bytesSkipped();
    return t;
}

Trace inOrder(const std::string &bytes)
{
    RecordReader reader(sourceOf(bytes, 1 << 20));
    return traceOf(reader);
}

Trace onThreads(const std::string &bytes, std::size_t chunk, std::size_t piece = 1 << 20)
{
    ParallelRecordReader reader(sourceOf(bytes, piece), 3, chunk);
    Trace t = traceOf(reader);
    t.joined = reader.chunksJoined();
    t.framedAgain = reader.stretchesFramedAgain();
    return t;
}

// Whether the two traces are the same; the first difference as the failure.
::testing::AssertionResult sameTrace(const Trace &expected, const Trace &got)
{
    for (std::size_t i = 0; i < std::min(expected.lines.size(), got.lines.size()); ++i)
        if (expected.lines[i] != got.lines[i])
            return ::testing::AssertionFailure() << "item " << i << ": expected\n"
                                                 << expected.lines[i].substr(0, 300) << "\ngot\n"
                                                 << got.lines[i].substr(0, 300);
    if (expected.lines.size() != got.lines.size())
        return ::testing::AssertionFailure()
            << expected.lines.size() << " items expected, " << got.lines.size() << " got";
    if (expected.read != got.read || expected.skipped != got.skipped)
        return ::testing::AssertionFailure()
            << "records read " << got.read << " (expected " << expected.read << "), skipped "
            << got.skipped << " (expected " << expected.skipped << ")";
    return ::testing::AssertionSuccess();
}

// An export of count records of lengths that vary, in one layout and separators, with
// filler of up to padding bytes after each.
std::string exportOf(int count, const std::string &lineBreak, char fs, char rs, int seed,
                     int padding = 0)
{
    std::mt19937 random(seed);
    std::string out;
    for (int r = 0; r < count; ++r) {
        std::vector<std::pair<int, std::string>> fields;
        for (int f = 0, n = 1 + int(random() % 5); f < n; ++f)
            fields.emplace_back(10 + f * 10, std::string(1 + random() % 200, char('a' + r % 26)));
        out += withBreaks(isoRecord(fields, fs, rs), lineBreak);
        if (padding > 0)
            out += std::string(random() % std::size_t(padding + 1), r % 2 ? ' ' : '\0');
    }
    return out;
}

// Chunks of a few hundred bytes put joins inside every few records, and a look-ahead of two
// chunks makes many records and bad records reach past what their chunk was given.
const std::size_t kChunks[] = {64, 100, 257, 301, 640, 1000, 4096};

} // namespace

TEST(ParallelRecordReader, GoodExportsAreTakenAsFramedOnTheThreads)
{
    struct Case
    {
        const char *name;
        std::string lineBreak;
        char fs;
        char rs;
    };
    const Case cases[] = {
        {"CR LF, #", "\r\n", '#', '#'},
        {"LF, ISO separators", "\n", '\x1E', '\x1D'},
        {"no breaks, ISO separators", "", '\x1E', '\x1D'},
        {"no breaks, #", "", '#', '#'},
    };
    for (const Case &c : cases) {
        const std::string bytes = exportOf(300, c.lineBreak, c.fs, c.rs, 7);
        const Trace expected = inOrder(bytes);
        ASSERT_EQ(expected.read, 300u) << c.name;
        for (const std::size_t chunk : kChunks) {
            const Trace got = onThreads(bytes, chunk, 1 + chunk * 3);
            EXPECT_TRUE(sameTrace(expected, got)) << c.name << ", chunks of " << chunk;
            // Chunks that hold their records and what they look ahead to are all joined;
            // smaller ones are read again in order from where one ends, and joined further on.
            if (chunk >= 1000) {
                EXPECT_EQ(got.framedAgain, 0u) << c.name << ", chunks of " << chunk;
                EXPECT_GE(got.joined, bytes.size() / chunk) << c.name << ", chunks of " << chunk;
            } else {
                EXPECT_GT(got.joined, 10u) << c.name << ", chunks of " << chunk;
            }
        }
    }
}

TEST(ParallelRecordReader, DamagedRegionsAcrossJoinsGiveWhatOneReaderGives)
{
    // Good records with bytes changed, dropped, repeated, runs of garbage, digits and filler
    // put in at random: wherever the damage falls against the joins, the threads hand out
    // what one reader does, and somewhere the joins parted and a stretch was read again.
    std::mt19937 random(2709);
    std::uint64_t framedAgain = 0;
    for (int round = 0; round < 120; ++round) {
        const std::string lineBreak = round % 3 == 0 ? "\r\n" : round % 3 == 1 ? "\n" : "";
        const char sep = round % 2 ? '#' : '\x1D';
        std::string input = exportOf(40, lineBreak, sep == '#' ? '#' : '\x1E', sep, round);
        for (int edits = 1 + int(random() % 8); edits > 0; --edits) {
            const std::size_t at = random() % input.size();
            switch (random() % 6) {
            case 0:
                input[at] = char(random());
                break;
            case 1:
                input.erase(at, 1 + random() % 30);
                break;
            case 2:
                input.insert(at, input.substr(at, std::min<std::size_t>(40, input.size() - at)));
                break;
            case 3: {
                std::string garbage(1 + random() % 3000, ' ');
                for (char &g : garbage)
                    g = char(random());
                input.insert(at, garbage);
                break;
            }
            case 4:
                input.insert(at, std::string(1 + random() % 500, random() % 2 ? ' ' : '\0'));
                break;
            default: {
                std::string digits(1 + random() % 2000, '0');
                for (std::size_t i = 0; i < digits.size(); ++i)
                    digits[i] = char('0' + (i * 7) % 10);
                input.insert(at, digits);
            }
            }
        }
        const Trace expected = inOrder(input);
        const std::size_t chunk = kChunks[std::size_t(round) % std::size(kChunks)];
        const Trace got = onThreads(input, chunk, 1 + random() % 5000);
        EXPECT_TRUE(sameTrace(expected, got)) << "round " << round << ", chunks of " << chunk;
        framedAgain += got.framedAgain;
    }
    EXPECT_GT(framedAgain, 0u);
}

TEST(ParallelRecordReader, WhatTheStateCarriesAcrossAJoinIsChecked)
{
    struct Case
    {
        const char *name;
        std::string bytes;
    };
    const std::string lf = exportOf(20, "\n", '\x1E', '\x1D', 1);
    const std::string crlf = exportOf(20, "\r\n", '\x1E', '\x1D', 2);
    const std::string none = exportOf(20, "", '\x1E', '\x1D', 3);
    std::string garbage(5000, 'x');
    // A chunk that begins inside such a record takes the record in its text for one, and
    // the filler after it and the rest of the text for what they look like, until it meets
    // the next record in the same state as the chunk before.
    const std::string inner = isoRecord({{10, "inner"}}, '#', '#');
    std::string nested;
    for (int r = 0; r < 40; ++r)
        nested += isoRecord({{10, std::string(60, 'x')},
                             {20, inner + "      tail"},
                             {30, std::string(50, 'y')}},
                            '#', '#')
            + std::string(std::size_t(r % 4), ' ');
    const Case cases[] = {
        {"a record inside a record's text", nested},
        // The layout is the first record's: later chunks in another guess wrong.
        {"LF then CR LF", lf + crlf},
        {"none then LF", none + lf},
        // The records' separator changes from "#" to byte 29.
        {"# then 29", exportOf(20, "\r\n", '#', '#', 4) + crlf},
        // No good record before a long bad region: the layout is not known yet.
        {"garbage first", garbage + crlf},
        {"digits first", std::string(3000, '7') + lf},
        // Filler between records, and a short input.
        {"filler", lf + std::string(700, ' ') + lf + std::string(300, '\0')},
        {"filler after records", exportOf(60, "\n", '\x1E', '\x1D', 8, 150)},
        {"one record", isoRecord({{10, "only"}})},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        const Trace expected = inOrder(c.bytes);
        for (const std::size_t chunk : kChunks)
            EXPECT_TRUE(sameTrace(expected, onThreads(c.bytes, chunk, 97)))
                << c.name << ", chunks of " << chunk;
    }
}

TEST(ParallelRecordReader, AMasterFileIsOneBadRecordAsInOrder)
{
    // The control record: CTLMFN 0, the next MFN 1, the last block 1, its position.
    std::string master(64, '\0');
    master[4] = 1;
    master[8] = 1;
    master[12] = '\x41';
    master += std::string(5000, '\x7F') + exportOf(10, "", '\x1E', '\x1D', 5);
    const Trace expected = inOrder(master);
    ASSERT_EQ(expected.read, 1u);
    EXPECT_TRUE(sameTrace(expected, onThreads(master, 100)));
}

TEST(ParallelRecordReader, AGiantBadRegionIsReadThroughWithoutHoldingIt)
{
    // 40 MB of one byte between records: read through in order in pieces, as one reader does,
    // while the chunks beyond it have nothing to join.
    const std::string bytes = exportOf(50, "\r\n", '#', '#', 6) + std::string(40 << 20, '5')
        + exportOf(50, "\r\n", '#', '#', 7);
    const Trace expected = inOrder(bytes);
    EXPECT_TRUE(sameTrace(expected, onThreads(bytes, 64 * 1024)));
}

TEST(ParallelRecordReaderCorpus, EveryRealFileReadsAsInOrder)
{
    const std::string corpus = VELDRA_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "corpus not present: " << corpus;
    int files = 0;
    for (const char *folder : {"/isis", "/marc21"}) {
        for (const auto &entry : std::filesystem::directory_iterator(corpus + folder)) {
            const std::string bytes = readBytes(entry.path().string());
            const Trace expected = inOrder(bytes);
            for (const std::size_t chunk : kChunks)
                EXPECT_TRUE(sameTrace(expected, onThreads(bytes, chunk, 4096)))
                    << entry.path() << ", chunks of " << chunk;
            ++files;
        }
    }
    EXPECT_GT(files, 10);
}

namespace {

// A file read ahead on a thread of its own gives what the reading in order gives, with its
// blocks taken in turn; what the source throws comes out of next() where the block it was
// reading is needed, after the records of the blocks before it, as without reading ahead.
TEST(ParallelRecordReader, ReadingAheadGivesWhatReadingInTurnGives)
{
    const std::string bytes = exportOf(12000, "\r\n", '\x1e', '\x1d', 7);
    ASSERT_GT(bytes.size(), 3u << 20); // several blocks of input
    for (const std::size_t chunk : {std::size_t(301), std::size_t(64 * 1024)}) {
        ParallelRecordReader reader(sourceOf(bytes, 1 << 20), 3, chunk, true);
        EXPECT_TRUE(sameTrace(inOrder(bytes), traceOf(reader))) << "chunks of " << chunk;
    }
    const auto failing = [&](bool readAhead) {
        auto at = std::make_shared<std::size_t>(0);
        const RecordReader::Source source = [&bytes, at](std::uint8_t *buffer,
                                                         std::size_t capacity) {
            if (*at >= 1400000) // inside the third block
                throw std::runtime_error("the disk went away");
            const std::size_t n = std::min({capacity, std::size_t(100000), bytes.size() - *at});
            std::memcpy(buffer, bytes.data() + *at, n);
            *at += n;
            return n;
        };
        ParallelRecordReader reader(source, 3, 4096, readAhead);
        Trace t;
        IsoRecord record;
        try {
            while (reader.next(record, [&](const BadRecord &b) { t.lines.push_back(describe(b)); }))
                t.lines.push_back(describe(record));
            t.lines.push_back("no failure");
        } catch (const std::runtime_error &e) {
            t.lines.push_back(e.what());
        }
        return t;
    };
    const Trace inTurn = failing(false);
    EXPECT_EQ(inTurn.lines.back(), "the disk went away");
    EXPECT_GT(inTurn.lines.size(), 1000u);
    EXPECT_TRUE(sameTrace(inTurn, failing(true)));
}

} // namespace
