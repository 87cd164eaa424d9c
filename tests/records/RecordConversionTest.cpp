/*
 * Builds small inputs byte by byte in a temporary folder, runs convertRecords on them through a
 * RecordModeOptions, and compares the returned report and the files left behind with exact
 * expectations. Earlier contents such as "earlier" are put at the target paths first, so that a
 * replaced file can be told from an untouched one. Cancelling goes through an atomic flag that the
 * options point to, set from the progress callback or from a second thread. The batch size comes
 * from an environment variable, which is process-wide, so tests that set it take it back before
 * going on. A few checks need no run: they call the functions that choose threads or compare
 * paths.
 */
#include "records/RecordConversion.h"

#include "IsoRecords.h"
#include "TestSupport.h"
#include "platform/ByteFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A record in the ISIS layout: "#" separators, "^" delimiters, one field 010.
std::string isisRecord(const std::string &text)
{
    // The closing "#" of the field counts as data. For "^aTitle" data is 8 bytes and the record 37
    // + 8 + 1 = 46, so the leader opens with 00046 and the directory entry is 010, 0008, 00000.
    // The 37, also written in the leader as the place where data starts, is 24 bytes of leader, 12
    // of the single entry and 1 separator.
    const std::string data = text + "#";
    char leader[64];
    std::snprintf(leader, sizeof leader, "%05zu0000000000370004500", 37 + data.size() + 1);
    char entry[16];
    // The length has four digits, so a text may have at most 9998 bytes. A longer one would widen
    // the entry, and the data would no longer start at 37.
    std::snprintf(entry, sizeof entry, "010%04zu00000", data.size());
    return std::string(leader) + entry + "#" + data + "#";
}

// A record in the ISIS layout with these fields (tag, text).
std::string isisRecordOf(const std::vector<std::pair<std::string, std::string>> &fields)
{
    return isoRecord(fields, '#', '#');
}

// Sorted, because a directory iterator gives names in no set order and the tests compare whole
// lists. Names that begin with a dot are listed too, so a temporary file left behind makes such a
// comparison fail.
std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Progress may repeat a value but not fall, and its last call must give the input's full size as
// both done and total.
TEST(RecordConversion, ProgressRisesToTheInputSize)
{
    TempDir dir;
    std::string input;
    for (int i = 0; i < 30000; ++i)
        input += isisRecord("^aTitle number " + std::to_string(i));
    writeBytes(dir.path("in.iso"), input);
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    run.progress = [&](std::uint64_t done, std::uint64_t total) {
        calls.emplace_back(done, total);
    };
    EXPECT_EQ(convertRecords(run).recordsWritten, 30000u);
    // Stops the test here when there are too few calls: back() on an empty vector is undefined,
    // and one call alone would show no rise.
    ASSERT_GE(calls.size(), 2u);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_LE(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(calls.back(),
              std::make_pair(std::uint64_t(input.size()), std::uint64_t(input.size())));
}

// Earlier files stand at all three targets, and garbage between the records gives the run
// something for the bad file and the report as well. After the cancel, contents and folder listing
// must both be as before.
TEST(RecordConversion, ACancelledRunLeavesTheEarlierFilesAndNoTemporaryOne)
{
    // On one thread, on two that read in turns (the cancelling one maybe not the caller's),
    // and on eight with threads that frame.
    for (const unsigned threads : {1u, 2u, 8u}) {
        TempDir dir;
        std::string input;
        for (int i = 0; i < 5000; ++i)
            input += isisRecord("^aTitle") + "GARBAGE";
        writeBytes(dir.path("in.iso"), input);
        for (const char *name : {"out.mrc", "bad.iso", "report.json"})
            writeBytes(dir.path(name), "earlier");
        // Atomic, because the progress callback may run on another thread than the one that reads
        // the flag.
        std::atomic<bool> cancel = false;
        RecordModeOptions run;
        run.input = dir.path("in.iso");
        run.output = dir.path("out.mrc");
        run.badPath = dir.path("bad.iso");
        run.reportPath = dir.path("report.json");
        run.cancel = &cancel;
        run.threads = threads;
        // The window cancels from its own thread while the run reports progress.
        std::atomic<int> calls = 0;
        // The first call is enough to cancel. Later calls only count on, since threads already at
        // work may still report.
        run.progress = [&](std::uint64_t, std::uint64_t) {
            if (++calls == 1)
                cancel = true;
        };
        ::setenv("VELDRA_RECORD_BATCH", "5", 1);
        EXPECT_THROW(convertRecords(run), RecordModeCancelled) << threads << " threads";
        ::unsetenv("VELDRA_RECORD_BATCH");
        for (const char *name : {"out.mrc", "bad.iso", "report.json"})
            EXPECT_EQ(readBytes(dir.path(name)), "earlier") << name << ", " << threads;
        // The list is compared whole, so one extra name of any form fails the test, not only a
        // known temporary name.
        EXPECT_EQ(filesIn(dir.root()),
                  (std::vector<std::string> {"bad.iso", "in.iso", "out.mrc", "report.json"}))
            << threads << " threads";
    }
}

// Progress and cancelling must not depend on finding records. The callback cancels at its first
// call, so the furthest position reported shows how soon a run without records looks at the flag.
TEST(RecordConversion, ALongStretchWithoutRecordsShowsProgressAndCanBeCancelled)
{
    // 32 MB without a single record: a damaged region, filler, lines that are not MARC text.
    constexpr std::size_t kSize = 32 << 20;
    // Each filler is hard in its own way. A run of the digit 1 has five digits at every offset, so
    // the check that a record length is five digits turns none of them down; the x bytes hold no
    // line end, so a reader of lines meets none before the end of the input.
    const struct
    {
        const char *what;
        char byte;
        RecordFormat from;
    } cases[] = {
        {"the digit 1", '1', RecordFormat::Marc},
        {"NUL bytes", '\0', RecordFormat::Marc},
        {"one endless line", 'x', RecordFormat::Mrk},
    };
    for (const auto &c : cases) {
        TempDir dir;
        writeBytes(dir.path("in"), std::string(kSize, c.byte));
        writeBytes(dir.path("out"), "earlier");
        std::atomic<bool> cancel = false;
        RecordModeOptions run;
        run.input = dir.path("in");
        run.output = dir.path("out");
        run.from = c.from;
        run.cancel = &cancel;
        // The largest value is kept rather than the last, so a call that comes after the cancel
        // cannot hide how far the run got.
        std::uint64_t furthest = 0;
        run.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, kSize) << c.what;
            furthest = std::max(furthest, done);
            cancel = true;
        };
        EXPECT_THROW(convertRecords(run), RecordModeCancelled) << c.what;
        // Stopped within the first megabytes, not at the end of the input.
        EXPECT_GT(furthest, 0u) << c.what;
        // An eighth of 32 MB is 4 MB. A run that looked at the flag only at the end of its input
        // would get past this.
        EXPECT_LT(furthest, kSize / 8) << c.what;
        EXPECT_EQ(readBytes(dir.path("out")), "earlier") << c.what;
        EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in", "out"})) << c.what;
    }
}

// The run stays on the test's thread and may block there, so a second thread plays the FIFO's
// writer, sets the cancel flag and, if the run hangs, lets it go after a deadline. The test then
// fails instead of hanging.
TEST(RecordConversion, ARunWaitingForAFifoCanBeCancelled)
{
    // The run waits for the FIFO's writer, or in the middle of its input when the writer gave
    // a record and holds the FIFO open without writing, when it is cancelled.
    for (const bool writerComes : {false, true}) {
        TempDir dir;
        const std::string fifo = dir.path("in.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writeBytes(dir.path("out.mrc"), "earlier");
        std::atomic<bool> cancel = false;
        std::atomic<bool> runEnded = false;
        std::atomic<bool> writerGone = false;
        std::thread writer([&] {
            int fd = -1;
            if (writerComes) {
                // Opening a FIFO for writing blocks until a reader has it open, so the record is
                // written only once the run has opened its input.
                fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                const std::string record = isisRecord("^aTitle");
                EXPECT_EQ(::write(fd, record.data(), record.size()), ssize_t(record.size()));
            }
            // Gives the run time to reach its wait, so that the cancel meets a blocked run and not
            // one that has yet to start.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel = true;
            // The writer keeps its end open until the run has ended, since closing it would give
            // the reader an end of input and end the wait without the cancel. The 20 seconds bound
            // only a run that does not react.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!runEnded && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A run still waiting is let go: the writer comes and goes.
            writerGone = true;
            // Without a writer so far, opening and closing one wakes a reader that still waits.
            // O_NONBLOCK makes the open fail at once when no reader is left, the usual case here,
            // where a plain open would block for good and the join with it.
            if (fd < 0)
                fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        RecordModeOptions run;
        run.input = fifo;
        run.output = dir.path("out.mrc");
        run.cancel = &cancel;
        EXPECT_THROW(convertRecords(run), RecordModeCancelled) << writerComes;
        // Must be read before runEnded is set: the writer leaves its loop on runEnded and then
        // sets writerGone itself, so in the other order this check could fail after a good run.
        EXPECT_FALSE(writerGone) << "the run waited for the writer to go, " << writerComes;
        runEnded = true;
        // The thread uses this turn's locals by reference, and destroying a joinable std::thread
        // ends the program, so the join has to come before the end of the loop body. The checks
        // above are EXPECT and not ASSERT, which would return past it.
        writer.join();
        EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
        EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.fifo", "out.mrc"}));
    }
}

// A folder at the report's path makes the report fail at a known step. That the output still holds
// "earlier" shows it had not been replaced by then, so a failed report leaves no half-finished
// pair of files.
TEST(RecordConversion, TheReportIsWrittenBeforeTheOutputReplacesItsTarget)
{
    TempDir dir;
    writeBytes(dir.path("in.iso"), isisRecord("^aTitle"));
    writeBytes(dir.path("out.mrc"), "earlier");
    std::filesystem::create_directory(dir.path("report.json")); // cannot be replaced
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    run.reportPath = dir.path("report.json");
    EXPECT_THROW(convertRecords(run), EInOutError);
    EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
    EXPECT_EQ(filesIn(dir.root()), (std::vector<std::string> {"in.iso", "out.mrc", "report.json"}));
}

namespace {

// Cuts the record into lines of 80 bytes, the last one shorter, each ended by CR LF. The length in
// the leader still counts the record without them: 5041 bytes become 64 lines and 5041 + 128 =
// 5169 bytes in the file.
std::string withCrLf(const std::string &record)
{
    std::string out;
    for (std::size_t at = 0; at < record.size(); at += 80)
        out += record.substr(at, 80) + "\r\n";
    return out;
}

} // namespace

// The long field has 5003 bytes in the input, which its directory entry can hold, but over 10000
// once converted, and four digits end at 9999. It therefore fails only after its text was
// converted, and the bad file must still get the input's bytes.
TEST(RecordConversion, BadRecordsGoToTheBadFileAsTheyStoodInTheInput)
{
    TempDir dir;
    // In DOS 850, "é" is one byte; in UTF-8 two, and 5000 of them make a field too long.
    const std::string tooLong = withCrLf(isisRecord("^a" + std::string(5000, '\x82')));
    const std::string garbage = "GARBAGE\r\n";
    const std::string good = withCrLf(isisRecord("^aGood"));
    writeBytes(dir.path("in.iso"), good + tooLong + garbage + good);
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    run.badPath = dir.path("bad.iso");
    run.encoding = TextEncoding::CP850;
    const RecordModeReport report = convertRecords(run);
    EXPECT_EQ(report.recordsWritten, 2u);
    EXPECT_EQ(report.badRecords(), 2u);
    // Line ends, DOS bytes and input order are all kept: the long record first, then the garbage
    // with its own CR LF.
    EXPECT_EQ(readBytes(dir.path("bad.iso")), tooLong + garbage);
}

// Each row is run in a folder of its own, so a bad file from one row cannot pass for the result of
// another.
TEST(RecordConversion, ABadFileIsWrittenOnlyWhenThereAreBadRecords)
{
    // A run without bad records writes no bad file and leaves a file of that name as it was,
    // whatever it is: the program removes no file it did not write.
    const std::string good = isisRecord("^aGood");
    const std::string garbage = "GARBAGE\n";
    const struct
    {
        std::string input;
        bool earlierBadFile;
        // "-" is told apart from an empty string, which would mean a bad file that exists and is
        // empty.
        std::string badFileAfter; // "-": none
    } cases[] = {
        {good + good, false, "-"},
        {good + good, true, "earlier bad"},
        {good + garbage + good, false, garbage},
        {good + garbage + good, true, garbage},
        // Nothing converted: the earlier output stays; the bad records go to the bad file.
        {"", true, "earlier bad"},
        {garbage, true, garbage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input + (c.earlierBadFile ? " with an earlier bad file" : ""));
        TempDir dir;
        writeBytes(dir.path("in.iso"), c.input);
        if (c.earlierBadFile)
            writeBytes(dir.path("out.bad"), "earlier bad");
        RecordModeOptions run;
        run.input = dir.path("in.iso");
        run.output = dir.path("out.mrc");
        run.badPath = dir.path("out.bad");
        convertRecords(run);
        EXPECT_EQ(FileExists(dir.path("out.bad")), c.badFileAfter != "-");
        if (c.badFileAfter != "-") {
            EXPECT_EQ(readBytes(dir.path("out.bad")), c.badFileAfter);
        }
        for (const std::string &name : filesIn(dir.root()))
            EXPECT_NE(name.front(), '.') << name; // no temporary file left
    }
    // Nor what a symbolic link named as the bad file points to, nor a device.
    TempDir dir;
    writeBytes(dir.path("in.iso"), good);
    writeBytes(dir.path("notes.txt"), "a file of the user's");
    ASSERT_EQ(symlink(dir.path("notes.txt").c_str(), dir.path("link.bad").c_str()), 0);
    // Both paths already exist and the input has no bad record, so the run has no reason to write
    // to either. The notes file behind the link shows whether it did.
    for (const std::string &badPath : {dir.path("link.bad"), std::string("/dev/null")}) {
        RecordModeOptions run;
        run.input = dir.path("in.iso");
        run.output = dir.path("out.mrc");
        run.badPath = badPath;
        EXPECT_EQ(convertRecords(run).recordsWritten, 1u);
    }
    EXPECT_EQ(readBytes(dir.path("notes.txt")), "a file of the user's");
    EXPECT_TRUE(FileExists("/dev/null"));
}

// An input without a usable record is no error: the run returns, writes its report with a count of
// 0 and leaves the output alone. The last input is a 46-byte record cut at 40, which keeps leader
// and directory whole and loses the end of the field.
TEST(RecordConversion, NothingConvertedLeavesTheEarlierOutput)
{
    TempDir dir;
    for (const std::string &input : {std::string("just a text file\n"), std::string(5000, '\0'),
                                     std::string(), isisRecord("^aTitle").substr(0, 40)}) {
        writeBytes(dir.path("in.iso"), input);
        writeBytes(dir.path("out.mrc"), "earlier");
        RecordModeOptions run;
        run.input = dir.path("in.iso");
        run.output = dir.path("out.mrc");
        run.reportPath = dir.path("report.json");
        EXPECT_EQ(convertRecords(run).recordsWritten, 0u);
        EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
        EXPECT_NE(readBytes(dir.path("report.json")).find("\"recordsWritten\": 0"),
                  std::string::npos);
        EXPECT_EQ(filesIn(dir.root()),
                  (std::vector<std::string> {"in.iso", "out.mrc", "report.json"}));
    }
}

// The bad pieces stand in the input as garbage, a record without a title, garbage again and a
// record cut short, with two good records among them. This gives two of kind Leader and one each
// of MissingField and Truncated.
TEST(RecordConversion, BadRecordsAreGroupedByTheKindOfTheirProblemWithItsCodeAndText)
{
    TempDir dir;
    const std::string titled = isisRecordOf({{"024", "^aA title"}});
    writeBytes(dir.path("in.iso"),
               "GARBAGE" + titled + isisRecordOf({{"010", "^aNo title"}}) + "GARBAGE" + titled
                   + titled.substr(0, 40));
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    run.profile = "cds";
    const RecordModeReport report = convertRecords(run);
    EXPECT_EQ(report.recordsWritten, 2u);
    const std::map<ProblemKind, std::uint64_t> expected {
        {ProblemKind::Leader, 2}, {ProblemKind::Truncated, 1}, {ProblemKind::MissingField, 1}};
    EXPECT_EQ(report.badByReason, expected);
    ASSERT_EQ(report.bad.size(), 4u);
    // The list follows the input's order, not the grouping by kind, so the record without a title
    // is second.
    EXPECT_EQ(report.bad[1].kind, ProblemKind::MissingField);
    EXPECT_EQ(report.bad[1].reason, "no field 245 after mapping with the profile cds");
    EXPECT_EQ(report.badWithout245, 1u);
    const std::string json = report.json();
    EXPECT_NE(json.find("\"missing-field\": {\n            \"count\": 1,\n            \"text\": "
                        "\"a field the profile requires is missing after mapping\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"kind\": \"truncated\""), std::string::npos) << json;
    // Every kind has a code of its own.
    std::set<std::string> codes;
    for (int k = 0; k <= int(kLastProblemKind); ++k)
        codes.insert(problemCode(ProblemKind(k)));
    // A set drops duplicates, so its size equals the number of kinds only if no two share a code.
    // The + 1 is there because the kinds count from 0 and the last one is included.
    EXPECT_EQ(codes.size(), std::size_t(kLastProblemKind) + 1);
}

// Counts cover all 3000 bad pieces, while the list stops at 1000 and the text report names the
// other 2000 as a number.
TEST(RecordConversion, TheReportCountsEveryBadRecordAndListsTheFirstThousand)
{
    TempDir dir;
    std::string input;
    for (int i = 0; i < 3000; ++i)
        input += "GARBAGE" + isisRecord("^aTitle");
    writeBytes(dir.path("in.iso"), input);
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    const RecordModeReport report = convertRecords(run);
    EXPECT_EQ(report.recordsWritten, 3000u);
    EXPECT_EQ(report.badRecords(), 3000u);
    EXPECT_EQ(report.badByReason.at(ProblemKind::Leader), 3000u);
    ASSERT_EQ(report.bad.size(), 1000u);
    EXPECT_EQ(report.bad.back().reason, "the record length is not five digits");
    // Numbers start at 1 and count good and bad pieces together. Garbage and records alternate, so
    // garbage n has number 2n - 1, and the thousandth has 1999.
    EXPECT_EQ(report.bad.back().number, 1999u);
    EXPECT_NE(report.text().find("\n... and 2000 more bad records\n"), std::string::npos);
}

// No encoding is set, so the run has to find it. The first byte above ASCII comes only in record
// 501; a decision from the first records alone would have nothing to go by.
TEST(RecordConversion, TheEncodingIsDecidedFromTheTextsNotTheFirstRecord)
{
    TempDir dir;
    // Many records of plain ASCII, then DOS 850 texts: "caractéristiques", "ação".
    std::string input;
    for (int i = 0; i < 500; ++i)
        input += isisRecord("^aPlain title " + std::to_string(i));
    input += isisRecord("^acaract\x82ristiques");
    for (int i = 0; i < 300; ++i)
        input += isisRecord("^aa\x87\xc6o " + std::to_string(i));
    writeBytes(dir.path("in.iso"), input);
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    const RecordModeReport report = convertRecords(run);
    EXPECT_EQ(report.encoding, "cp850");
    // 500 plain titles, 1 with the accented word and 300 more make 801: records read before the
    // encoding is known must not be lost.
    EXPECT_EQ(report.recordsWritten, 801u);
    EXPECT_EQ(report.decoded.replaced, 0u);
    const std::string out = readBytes(dir.path("out.mrc"));
    EXPECT_NE(out.find("caract\xc3\xa9ristiques"), std::string::npos);
    EXPECT_NE(out.find("a\xc3\xa7\xc3\xa3o 299"), std::string::npos);
    // The plain titles must also still come first, in the input's order.
    EXPECT_LT(out.find("Plain title 499"), out.find("caract"));
}

// Rows with an empty conflict are allowed, among them an input that is its own output and
// /dev/null named twice. The others must be refused even when a path goes through a symbolic link
// or names a file that does not exist yet.
TEST(RecordConversion, PathsNamingTheSameFileAreRefused)
{
    TempDir dir;
    writeBytes(dir.path("in.iso"), isisRecord("^aTitle"));
    std::filesystem::create_symlink(dir.path("in.iso"), dir.path("link.iso"));
    const struct
    {
        const char *input, *output, *bad, *report;
        std::string conflict; // empty: allowed
    } cases[] = {
        {"in.iso", "in.iso", "", "", ""},
        {"in.iso", "out.mrc", "bad.iso", "report.json", ""},
        {"in.iso", "out.mrc", "in.iso", "", "INPUT and the bad file"},
        {"in.iso", "out.mrc", "", "link.iso", "INPUT and the report"},
        {"in.iso", "out.mrc", "", "out.mrc", "OUTPUT and the report"},
        {"in.iso", "out.mrc", "out.mrc", "", "OUTPUT and the bad file"},
        {"in.iso", "out.mrc", "x.iso", "x.iso", "the bad file and the report"},
        {"in.iso", "-", "-", "", "OUTPUT and the bad file"},
        {"in.iso", "out.mrc", "/dev/null", "/dev/null", ""},
    };
    for (const auto &c : cases) {
        // An empty name, "-" and absolute paths stay as they are. Joined to the folder, an empty
        // name would no longer mean that the file is not wanted.
        const auto path = [&](const char *name) {
            return *name == 0 || *name == '-' || *name == '/' ? std::string(name) : dir.path(name);
        };
        RecordModeOptions run;
        run.input = path(c.input);
        run.output = path(c.output);
        run.badPath = path(c.bad);
        run.reportPath = path(c.report);
        const std::string conflict = pathsInConflict(run);
        // The expected text is only the start of the message. An empty one matches any message,
        // which is why the next check compares emptiness as well.
        EXPECT_EQ(conflict.substr(0, c.conflict.size()), c.conflict)
            << c.output << " " << c.bad << " " << c.report;
        EXPECT_EQ(conflict.empty(), c.conflict.empty()) << conflict;
        // Only refused rows are run: convertRecords must refuse them itself, before it touches the
        // input.
        if (!c.conflict.empty()) {
            EXPECT_THROW(convertRecords(run), EInOutError);
            EXPECT_EQ(readBytes(dir.path("in.iso")), isisRecord("^aTitle"));
        }
    }
}

namespace {

// What a run leaves: the output, the bad file, the bad records' lines and the report, byte
// for byte.
struct RunFiles
{
    std::string output, bad, lines, report;
    bool operator==(const RunFiles &) const = default;
};

// Takes the options by value, so the caller's keep their paths and thread count. The conversion
// time is fixed, so that the clock cannot make two runs differ.
RunFiles runWithThreads(RecordModeOptions run, unsigned threads, const TempDir &dir)
{
    run.threads = threads;
    run.output = dir.path("out." + std::to_string(threads));
    run.badPath = dir.path("bad." + std::to_string(threads));
    run.badLinesPath = dir.path("lines." + std::to_string(threads));
    run.reportPath = dir.path("report." + std::to_string(threads));
    run.conversionTime = 1700000000;
    convertRecords(run);
    // The report names its output, which is another file for every run.
    std::string report = readBytes(run.reportPath);
    // With one thread the name ends in out.1, with two in out.2, so the reports would differ in
    // this entry alone. It is replaced by a fixed word before they are compared.
    const std::string named = "\"output\": \"" + run.output + "\"";
    if (const auto at = report.find(named); at != std::string::npos)
        report.replace(at, named.size(), "\"output\": \"OUTPUT\"");
    return {readBytes(run.output), readBytes(run.badPath),
            FileExists(run.badLinesPath) ? readBytes(run.badLinesPath) : std::string(), report};
}

} // namespace

// The run on one thread gives the expected bytes, held in memory, and runs with other thread
// counts must match them in all four files.
TEST(RecordConversion, EveryNumberOfThreadsWritesTheSameOutputBadFileAndReport)
{
    TempDir dir;
    // Enough records for many batches; bad pieces between them; ASCII records first, then
    // DOS 850 texts that decide the encoding while records wait.
    std::string made;
    for (int i = 0; i < 3000; ++i) {
        made += isisRecord("^aPlain title " + std::to_string(i));
        if (i % 97 == 0)
            made += "GARBAGE\r\n";
        if (i % 501 == 0)
            made += withCrLf(isisRecord("^a" + std::string(5000, '\x82')));
    }
    for (int i = 0; i < 2000; ++i)
        made += isisRecord("^aa\x87\xc6o " + std::to_string(i));
    writeBytes(dir.path("made.iso"), made);
    std::vector<RecordModeOptions> runs;
    RecordModeOptions run;
    run.input = dir.path("made.iso");
    runs.push_back(run);
    // 1234 + 2345 = 3579 lies beyond the 3000 plain titles and before the end, so the range starts
    // among them and stops among the DOS 850 texts.
    run.skip = 1234;
    run.limit = 2345;
    runs.push_back(run);

    // Every export of the corpus, broken ones too, in one run, with and without a profile,
    // in each output form.
    const std::string corpus = VELDRA_CORPUS_DIR "/isis/";
    // The corpus is optional: without its folder only the two runs on the made input are compared.
    // With it, four profiles in three forms add 12 runs.
    if (std::filesystem::is_directory(corpus)) {
        RecordModeOptions all;
        for (const std::string &name : filesIn(corpus))
            all.inputs.push_back(corpus + name);
        for (const char *profile : {"none", "cds", "lilacs", "marc"})
            for (const RecordFormat format :
                 {RecordFormat::Marc, RecordFormat::MarcXml, RecordFormat::Mrk}) {
                all.profile = profile;
                all.format = format;
                runs.push_back(all);
            }
    }
    for (const RecordModeOptions &each : runs) {
        const RunFiles one = runWithThreads(each, 1, dir);
        // Two empty outputs would be equal too, so the comparison counts only when the first run
        // wrote something.
        ASSERT_FALSE(one.output.empty());
        for (const unsigned threads : {2u, 4u, 16u})
            EXPECT_TRUE(runWithThreads(each, threads, dir) == one)
                << threads << " threads, profile " << each.profile << ", "
                << (each.inputs.empty() ? each.input : "the corpus");
        // Two and three threads read and convert in turns, a batch of 5 records each, so
        // that every input takes many turns.
        ::setenv("VELDRA_RECORD_BATCH", "5", 1);
        for (const unsigned threads : {2u, 3u})
            EXPECT_TRUE(runWithThreads(each, threads, dir) == one)
                << threads << " threads in batches of 5, profile " << each.profile << ", "
                << (each.inputs.empty() ? each.input : "the corpus");
        ::unsetenv("VELDRA_RECORD_BATCH");
    }
}

// By default a run keeps no more threads busy than there are processors: a thread the
// system puts aside holds up every record after its own. Threads that read in turns are all
// the busy ones; else the framing threads and the one that hands out records are busy too.
TEST(RecordConversion, TheDefaultThreadsKeepNoMoreBusyThanProcessors)
{
    for (unsigned processors = 1; processors <= 64; ++processors) {
        const unsigned converting = convertingThreadsFor(processors);
        const bool lanes = readsInLanes(converting, processors);
        // Threads that read in turns, or a single one, do all the work themselves. Otherwise the
        // framing threads and the one that hands out records are added.
        const unsigned busy =
            lanes || converting == 1 ? converting : converting + framingThreads(converting) + 1;
        EXPECT_LE(busy, processors) << processors << " processors";
        // Every processor converts, up to four.
        EXPECT_GE(converting, std::min(processors, 4u)) << processors << " processors";
    }
    // More threads asked than processors: in lanes up to six, framing threads beyond.
    EXPECT_TRUE(readsInLanes(4, 4));
    // With 15 processors four threads do not read in turns, while three do. One thread has no
    // other to take turns with.
    EXPECT_FALSE(readsInLanes(4, 15));
    EXPECT_TRUE(readsInLanes(3, 15));
    EXPECT_FALSE(readsInLanes(1, 15));
    EXPECT_FALSE(readsInLanes(16, 4));
    // An explicit number is kept, up to 16.
    EXPECT_EQ(recordModeThreads(2), 2u);
    EXPECT_EQ(recordModeThreads(15), 15u);
    EXPECT_EQ(recordModeThreads(200), 16u);
    // 0 asks for the default, which has the same upper bound of 16 as an explicit number.
    EXPECT_EQ(recordModeThreads(0), std::min(convertingThreadsFor(availableProcessors()), 16u));
}

// Only 024 is mapped, so the other four fields need local tags. The expected ones fit 900 plus the
// last two digits, moved on by one where that tag is kept clear: 042 gives 942 and so 943, 052
// gives 953, and 099 and 999 both go from 999 round to 900. Two ISIS tags may share a local tag.
TEST(RecordConversion, UnmappedFieldsKeepClearOfTagsLibrarySystemsUseAndTheReportSaysWhere)
{
    TempDir dir;
    const std::string record = isisRecordOf(
        {{"024", "^aTitle"}, {"099", "^aa"}, {"999", "^ab"}, {"042", "^ac"}, {"052", "^ad"}});
    writeBytes(dir.path("in.iso"), record + record);
    // The profile writes 24 without its leading zero and still takes field 024, which is therefore
    // not among the local tags below.
    writeBytes(dir.path("mine.profile"), "name mine\n24 245\n");
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrk");
    run.format = RecordFormat::Mrk;
    run.profile = dir.path("mine.profile");
    run.reportPath = dir.path("report.json");
    RecordModeReport report = convertRecords(run);
    EXPECT_EQ(report.localTags,
              (std::map<std::string, std::string> {
                  {"042", "943"}, {"052", "953"}, {"099", "900"}, {"999", "900"}}));
    const std::string lines = readBytes(run.output);
    for (const char *kept : {"=942", "=952", "=999"})
        EXPECT_EQ(lines.find(kept), std::string::npos) << kept << " in:\n" << lines;
    // The escaped backslashes stand for two in the file, which is how this form writes blank
    // indicators.
    EXPECT_NE(lines.find("=943  \\\\$ac"), std::string::npos) << lines;
    EXPECT_NE(report.text().find("unmapped ISIS fields kept as local fields (ISIS tag, local tag): "
                                 "042 943 052 953 099 900 999 900"),
              std::string::npos)
        << report.text();
    EXPECT_NE(readBytes(run.reportPath).find("\"999\": \"900\""), std::string::npos);

    // The command line's range stands over the profile's, and takes 999 when it is named.
    run.localTags = {990, 991, 992, 993, 994, 995, 996, 997, 998, 999};
    report = convertRecords(run);
    // With ten tags in the range the last digit picks the place: 042 and 052 give 992, 099 and 999
    // give 999.
    EXPECT_EQ(report.localTags,
              (std::map<std::string, std::string> {
                  {"042", "992"}, {"052", "992"}, {"099", "999"}, {"999", "999"}}));
}
