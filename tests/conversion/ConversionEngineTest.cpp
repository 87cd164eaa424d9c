/*
 * Checks record conversion at two levels: ByteFilter, which converts bytes in memory, and
 * convertFile, which takes one file to another and reports its progress. Many expected results
 * come from convertByRule, a second, slow reading of the rules, so a change to the rules has to be
 * made there too. filterInPieces feeds one filter in chosen cuts along a chosen path, and the
 * output must depend on neither. The convertFile tests work in a temporary folder, and some also
 * look at what a failed or stopped run leaves there.
 */
#include "conversion/ConversionEngine.h"

#include "platform/ByteFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// The conversion rules applied one byte at a time, as plainly as they read.
std::string convertByRule(const std::string &input, const ConversionSettings &s)
{
    std::string out;
    std::size_t position = 0;
    for (unsigned char b : input) {
        if (s.ignoreLineBreaks && (b == 10 || b == 13))
            continue;
        std::uint8_t o;
        // The size is tested first because the list of cells may be short or empty. An unset cell
        // falls through to the separator tests, while a set one wins over them: with the defaults
        // a ^ in column 5 comes out as c.
        if (position < s.leaderCells.size() && s.leaderCells[position])
            o = *s.leaderCells[position];
        else if (b == s.fieldIn)
            o = s.fieldOut;
        else if (b == s.subfieldIn)
            o = s.subfieldOut;
        else if (b == s.recordIn)
            o = s.recordOut;
        else
            o = b;
        // Looks at the result, not the input, so it also blanks an indicator that came from a
        // leader cell or an output separator. If it equals recordOut, the blank hides the record
        // end from the test below.
        if (s.indicator && o == *s.indicator)
            o = ' ';
        out.push_back(char(o));
        // Counts bytes written, not read. Any byte that comes out as the record separator starts a
        // new leader, even one copied unchanged or taken from a leader cell.
        position = o == s.recordOut ? 0 : position + 1;
    }
    return out;
}

// Runs the input through one filter in pieces of the given sizes, then gives it whatever is left
// in a last run. It has to be the same filter throughout, since the position within the leader
// carries over from piece to piece.
std::string filterInPieces(const std::string &input, const ConversionSettings &s,
                           const std::vector<std::size_t> &pieces,
                           ByteFilter::Path path = ByteFilter::Path::Fastest)
{
    ByteFilter filter(s, path);
    // No rule writes more than one byte for a byte read, so the input's size is room enough; the
    // surplus is cut off at the end.
    std::string out(input.size(), '\0');
    std::size_t at = 0;
    std::size_t written = 0;
    for (std::size_t piece : pieces) {
        // Sizes that add up to more than the input are cut to what is left: for 10 bytes, pieces
        // of 8 and 5 give runs of 8 and 2, then a last run of 0.
        piece = std::min(piece, input.size() - at);
        written += filter.run(reinterpret_cast<const std::uint8_t *>(input.data()) + at, piece,
                              reinterpret_cast<std::uint8_t *>(out.data()) + written);
        at += piece;
    }
    written +=
        filter.run(reinterpret_cast<const std::uint8_t *>(input.data()) + at, input.size() - at,
                   reinterpret_cast<std::uint8_t *>(out.data()) + written);
    out.resize(written);
    return out;
}

std::string filterWhole(const std::string &input, const ConversionSettings &s)
{
    return filterInPieces(input, s, {});
}

// Each leader column gets an unset cell, so leader bytes go through the separator tests like the
// rest. Line breaks and the indicator keep their default treatment.
ConversionSettings allKept()
{
    ConversionSettings s;
    s.leaderCells.assign(kLeaderLength, std::nullopt);
    return s;
}

// A leader of 24 bytes: "00097" then 19 letters, so positions are easy to read.
const std::string kLeader = "00097abcdefghijklmnopqrs";

} // namespace

TEST(ByteFilter, DefaultsRewriteEveryRecordLeaderAndTheSeparators)
{
    const std::string input = kLeader + "001#^aTitle\x1E\x1D" + kLeader + "2#\r\n^bX\x1E\x1D";
    // Positions 05-11 and 17-19 replaced, 12-16 and 20-23 kept.
    const std::string leader = "00097cam  22hijklua pqrs";
    // \x1F and the text after it are separate literals because a hex escape takes in every hex
    // digit that follows, and the a or b would become part of it.
    EXPECT_EQ(filterWhole(input, ConversionSettings()),
              leader
                  + "001 \x1F"
                    "aTitle\x1E\x1D"
                  + leader
                  + "2 \x1F"
                    "bX\x1E\x1D");
}

TEST(ByteFilter, CasesOfTheRules)
{
    ConversionSettings defaults;
    ConversionSettings kept = allKept();
    kept.ignoreLineBreaks = false;
    kept.indicator.reset();
    ConversionSettings otherRecordSeparator;
    otherRecordSeparator.recordOut = '*';
    ConversionSettings sameSeparators = allKept();
    // One input byte now stands for both field end and record end. The field test comes first, so
    // # gives \x1E and the record goes on.
    sameSeparators.fieldIn = '#';
    sameSeparators.recordIn = '#';
    sameSeparators.indicator.reset();

    // Each case gets a new filter, so its first byte is leader column 0. With line breaks kept,
    // 01\r\n2 fills columns 0 to 4, and 34567 falls on the cells of columns 5 to 9, which give cam
    // and two blanks.
    const struct
    {
        const char *what;
        ConversionSettings settings;
        std::string input;
        std::string expected;
    } cases[] = {
        {"a leader cell wins over a separator", defaults, "01234^6", "01234ca"},
        {"a line break inside the leader does not shift it", defaults, "01\r\n234567", "01234cam"},
        {"line breaks kept are leader positions",
         [] {
             ConversionSettings s;
             s.ignoreLineBreaks = false;
             return s;
         }(),
         "01\r\n234567", "01\r\n2cam  "},
        {"all kept, options off: only ^ becomes 31", kept, "ab^c#\r\n\x1E\x1D^",
         "ab\x1F"
         "c#\r\n\x1E\x1D\x1F"},
        {"another output record separator restarts the leader", otherRecordSeparator,
         kLeader + "\x1D" + kLeader, "00097cam  22hijklua pqrs*00097cam  22hijklua pqrs"},
        {"the first equal separator test decides", sameSeparators, "a#b",
         "a\x1E"
         "b"},
        {"the indicator also blanks leader replacements",
         [] {
             ConversionSettings s;
             s.leaderCells[0] = '#';
             return s;
         }(),
         "xy#", " y "},
        {"a dropped byte alone gives nothing", defaults, "\n", ""},
        {"one byte is decided by leader column 0",
         [] {
             ConversionSettings s;
             s.leaderCells[0] = 'Z';
             return s;
         }(),
         "a", "Z"},
        {"no leader cells: separators only",
         [] {
             ConversionSettings s;
             s.leaderCells.clear();
             return s;
         }(),
         "a^b#\x1D",
         "a\x1F"
         "b \x1D"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filterWhole(c.input, c.settings), c.expected) << c.what;
}

TEST(ByteFilter, AgreesWithTheRulesForAnySettingsAndAnySplitOfTheInput)
{
    // The seed is fixed, so the round number in a failure message leads to the same settings and
    // input on each run. An extra draw in the loop changes all the rounds after it.
    std::mt19937 random(2709);
    const std::uint8_t alphabet[] = {10, 13, 29, 30, 31, '^', '#', '*', 'a', 'b', 0, 0x82, 255};
    auto pick = [&] { return alphabet[random() % sizeof alphabet]; };
    int vectorRounds = 0;
    for (int round = 0; round < 1500; ++round) {
        ConversionSettings s;
        s.fieldIn = pick();
        s.recordIn = pick();
        s.subfieldIn = pick();
        s.fieldOut = pick();
        s.recordOut = pick();
        s.subfieldOut = pick();
        // Lengths from 0 to 29 give lists both shorter and longer than the 24 bytes of kLeader;
        // convertByRule uses the cells beyond those too.
        s.leaderCells.assign(random() % 30, std::nullopt);
        for (auto &cell : s.leaderCells)
            if (random() % 2)
                cell = pick();
        s.ignoreLineBreaks = random() % 2;
        if (random() % 3 == 0)
            s.indicator.reset();
        else
            s.indicator = pick();

        // Mostly plain letters, so that the vector path gets long runs between stops.
        std::string input(random() % 3000, '\0');
        const unsigned plainShare = random() % 100;
        for (char &c : input)
            c = random() % 100 < plainShare ? 'a' : char(pick());
        std::vector<std::size_t> pieces(random() % 8);
        for (auto &p : pieces)
            p = random() % 500;

        const std::string expected = convertByRule(input, s);
        ASSERT_EQ(filterInPieces(input, s, pieces), expected) << "round " << round;
        ASSERT_EQ(filterInPieces(input, s, pieces, ByteFilter::Path::Portable), expected)
            << "round " << round;
        vectorRounds += ByteFilter(s).usesVectors();
    }
    // Stands after the loop, so the comparisons have already run when the test is marked as
    // skipped.
    if (!ByteFilter(ConversionSettings()).usesVectors())
        GTEST_SKIP() << "this processor has no vector path; the portable path was checked";
    // Without this the rounds could agree simply because none took the vector path. More than 100
    // of 1500 is enough, so not every draw of settings has to use it.
    EXPECT_GT(vectorRounds, 100);
}

TEST(ByteFilter, AgreesWithTheRulesOnLineBrokenExports)
{
    // Exports cut into lines of 80 bytes: the shape the vector path takes whole lines of.
    std::mt19937 random(80);
    const std::uint8_t rare[] = {29, 30, '^', '#', 13, 10, 0x82};
    for (int round = 0; round < 300; ++round) {
        ConversionSettings s;
        s.ignoreLineBreaks = random() % 4 != 0;
        if (random() % 3 == 0)
            s.recordOut = '*';
        const std::string lineBreak = random() % 2 ? "\r\n" : "\n";
        std::string input;
        for (int record = 0; record < 6; ++record) {
            std::string bytes(20 + random() % 400, 'a');
            for (char &c : bytes)
                if (random() % 60 == 0)
                    c = char(rare[random() % sizeof rare]);
            bytes += '\x1D';
            // The separator counts towards the line length, and each record starts on a new line:
            // 170 bytes give lines of 80, 80 and 10, each followed by the line break.
            for (std::size_t at = 0; at < bytes.size(); at += 80)
                input += bytes.substr(at, 80) + lineBreak;
        }
        std::vector<std::size_t> pieces(random() % 4);
        for (auto &p : pieces)
            p = random() % 700;
        const std::string expected = convertByRule(input, s);
        ASSERT_EQ(filterInPieces(input, s, pieces), expected) << "round " << round;
        ASSERT_EQ(filterInPieces(input, s, pieces, ByteFilter::Path::Portable), expected)
            << "round " << round;
    }
}

TEST(ByteFilter, CountsTheRecordSeparatorsItWrites)
{
    // The count is read from the filter after the run, so the test keeps the object instead of
    // calling filterWhole.
    ByteFilter filter {ConversionSettings()};
    const std::string input = kLeader + "\x1D" + kLeader + "\x1D";
    std::string out(input.size(), '\0');
    filter.run(reinterpret_cast<const std::uint8_t *>(input.data()), input.size(),
               reinterpret_cast<std::uint8_t *>(out.data()));
    EXPECT_EQ(filter.recordSeparatorsWritten(), 2u);
}

TEST(ConvertFile, ReportsEveryWholePercentageOnceAndRising)
{
    TempDir dir;
    // A percentage is expected only where a whole number of bytes reaches it. With 50 bytes each
    // one is worth 2 percent, so odd values never appear; a single byte goes straight to 100, and
    // an empty file reports nothing.
    const struct
    {
        std::size_t size;
        std::vector<int> expected;
    } cases[] = {
        {1, {100}},
        {200,
         [] {
             std::vector<int> all;
             for (int p = 1; p <= 100; ++p)
                 all.push_back(p);
             return all;
         }()},
        {50,
         [] {
             std::vector<int> even;
             for (int p = 2; p <= 100; p += 2)
                 even.push_back(p);
             return even;
         }()},
        {0, {}},
    };
    for (const auto &c : cases) {
        writeBytes(dir.path("in"), std::string(c.size, 'a'));
        std::vector<int> seen;
        convertFile(dir.path("in"), dir.path("out"), ConversionSettings(),
                    [&](int percent) { seen.push_back(percent); });
        EXPECT_EQ(seen, c.expected) << c.size << " bytes";
        EXPECT_TRUE(FileExists(dir.path("out")));
    }
}

TEST(ConvertFile, ALargeFileRisesThroughEveryPercentageAndMatchesTheRules)
{
    TempDir dir;
    std::mt19937 random(5);
    std::string input(5 * 1024 * 1024 + 123, '\0');
    const char alphabet[] = "\r\n\x1D\x1E^#abcdefgh";
    for (char &c : input)
        c = alphabet[random() % (sizeof alphabet - 1)];
    writeBytes(dir.path("in"), input);
    std::vector<int> seen;
    const ConversionReport report =
        convertFile(dir.path("in"), dir.path("out"), ConversionSettings(),
                    [&](int percent) { seen.push_back(percent); });
    ASSERT_EQ(seen.size(), 100u);
    for (int p = 1; p <= 100; ++p)
        EXPECT_EQ(seen[std::size_t(p - 1)], p);
    const std::string expected = convertByRule(input, ConversionSettings());
    EXPECT_EQ(readBytes(dir.path("out")), expected);
    EXPECT_EQ(report.bytesRead, input.size());
    EXPECT_EQ(report.bytesWritten, expected.size());
}

TEST(ConvertFile, PreviewHoldsTheBytesReadLessTheDroppedAndTheBytesWritten)
{
    TempDir dir;
    const std::string input = kLeader + "a\r\n^b#\x1E\x1D";
    writeBytes(dir.path("in"), input);
    ConversionPreview preview;
    convertFile(dir.path("in"), dir.path("out"), ConversionSettings(), {}, &preview);
    EXPECT_EQ(preview.input, kLeader + "a^b#\x1E\x1D");
    EXPECT_EQ(preview.output, readBytes(dir.path("out")));

    // The same object is passed again, so the second run has to replace the earlier texts, not add
    // to them. The limit holds for each side by itself.
    preview.limit = 10;
    convertFile(dir.path("in"), dir.path("out"), ConversionSettings(), {}, &preview);
    EXPECT_EQ(preview.input, kLeader.substr(0, 10));
    EXPECT_EQ(preview.output, readBytes(dir.path("out")).substr(0, 10));
}

TEST(ConvertFile, InputAndOutputMayBeTheSameFile)
{
    TempDir dir;
    const std::string input = kLeader + "^a#\r\n\x1D";
    writeBytes(dir.path("same.iso"), input);
    convertFile(dir.path("same.iso"), dir.path("same.iso"), ConversionSettings());
    // The expected bytes come from the string in memory, because the file no longer holds the
    // input.
    EXPECT_EQ(readBytes(dir.path("same.iso")), convertByRule(input, ConversionSettings()));
}

TEST(ConvertFile, AFailedRunLeavesTheEarlierOutputUntouched)
{
    TempDir dir;
    writeBytes(dir.path("out"), "earlier output");
    EXPECT_THROW(convertFile(dir.path("missing"), dir.path("out"), ConversionSettings()),
                 EInOutError);
    EXPECT_THROW(convertFile(dir.root(), dir.path("out"), ConversionSettings()), EInOutError);
    EXPECT_EQ(readBytes(dir.path("out")), "earlier output");
    // Only the earlier output may be in the folder; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1);
}

TEST(ConvertFile, AProgressHandlerThatThrowsStopsTheRunAtAnyPointWithNothingLeftBehind)
{
    // The window cancels a run by throwing from its progress handler. Whatever block the
    // reading and writing threads are at, the run ends with that exception, the earlier
    // output stays and no temporary file is left.
    TempDir dir;
    writeBytes(dir.path("in"), std::string(9 * 1024 * 1024, 'x'));
    // Stopping at 100 shows that the earlier output still stands when the last report is made, so
    // it may be replaced only after that report has returned.
    for (int stopAt : {1, 12, 50, 99, 100}) {
        writeBytes(dir.path("out"), "earlier output");
        // A type of its own, so that an error raised by convertFile itself cannot pass for the
        // handler's exception.
        struct Stop
        {
        };
        EXPECT_THROW(convertFile(dir.path("in"), dir.path("out"), ConversionSettings(),
                                 [&](int percent) {
                                     if (percent == stopAt)
                                         throw Stop();
                                 }),
                     Stop)
            << "stopped at " << stopAt << "%";
        EXPECT_EQ(readBytes(dir.path("out")), "earlier output");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 2);
    }
}

TEST(ConvertFile, AFullDiskIsAnErrorNamingTheOutput)
{
    if (!FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    writeBytes(dir.path("in"), std::string(100000, 'a'));
    try {
        convertFile(dir.path("in"), "/dev/full", ConversionSettings());
        FAIL() << "no error";
    } catch (const EInOutError &e) {
        EXPECT_STREQ(e.what(),
                     "Cannot write the output file \"/dev/full\": No space left on device");
    }
}

TEST(ConvertFile, GoldenPair)
{
    // The expected bytes are a stored file, so this also catches a mistake that the engine and
    // convertByRule share.
    const std::string data = VELDRA_TEST_DATA_DIR;
    TempDir dir;
    convertFile(data + "/two-records.iso", dir.path("out"), ConversionSettings());
    EXPECT_EQ(readBytes(dir.path("out")), readBytes(data + "/two-records.expected"));
}

// Real exports written by others, when the corpus is beside the project.
class CorpusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::is_directory(corpus))
            GTEST_SKIP() << "corpus not present";
    }
    const std::string corpus = VELDRA_CORPUS_DIR "/isis/";
    TempDir dir;
};

TEST_F(CorpusTest, TheSampleWithAndWithoutLineBreaksConvertsToTheSameBytes)
{
    convertFile(corpus + "bireme-isis2json_cds.iso", dir.path("crlf"), ConversionSettings());
    convertFile(corpus + "bireme-isis2json_cds-var.iso", dir.path("none"), ConversionSettings());
    const std::string out = readBytes(dir.path("crlf"));
    EXPECT_EQ(out, readBytes(dir.path("none")));
    EXPECT_EQ(out.find_first_of("\r\n^#"), std::string::npos);

    // 150 records, each leader rewritten.
    std::size_t records = 0;
    for (std::size_t start = 0; start < out.size(); ++records) {
        EXPECT_EQ(out.substr(start + 5, 7), "cam  22") << "record " << records;
        EXPECT_EQ(out.substr(start + 17, 3), "ua ") << "record " << records;
        const std::size_t end = out.find('\x1D', start);
        // Has to end the test here: npos + 1 wraps to 0, and the loop would start over without
        // end.
        ASSERT_NE(end, std::string::npos);
        // The first five digits give the record's length, separator included. They still hold
        // after the conversion because it replaces bytes one for one, and the line breaks it drops
        // are not part of the count.
        EXPECT_EQ(end - start + 1, std::stoul(out.substr(start, 5))) << "record " << records;
        start = end + 1;
    }
    EXPECT_EQ(records, 150u);
}

TEST_F(CorpusTest, EveryExportConvertsAsTheRulesSay)
{
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        const std::string input = readBytes(entry.path());
        convertFile(entry.path(), dir.path("out"), ConversionSettings());
        EXPECT_EQ(readBytes(dir.path("out")), convertByRule(input, ConversionSettings()))
            << entry.path();
    }
}
