#include "records/RecordConversion.h"

#include "TestSupport.h"
#include "platform/ByteFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A record in the ISIS layout: "#" separators, "^" delimiters, one field 010.
std::string isisRecord(const std::string &text)
{
    const std::string data = text + "#";
    char leader[64];
    std::snprintf(leader, sizeof leader, "%05zu0000000000370004500", 37 + data.size() + 1);
    char entry[16];
    std::snprintf(entry, sizeof entry, "010%04zu00000", data.size());
    return std::string(leader) + entry + "#" + data + "#";
}

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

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
    ASSERT_GE(calls.size(), 2u);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_LE(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(calls.back(),
              std::make_pair(std::uint64_t(input.size()), std::uint64_t(input.size())));
}

TEST(RecordConversion, ACancelledRunLeavesTheEarlierFilesAndNoTemporaryOne)
{
    TempDir dir;
    std::string input;
    for (int i = 0; i < 5000; ++i)
        input += isisRecord("^aTitle") + "GARBAGE";
    writeBytes(dir.path("in.iso"), input);
    for (const char *name : {"out.mrc", "bad.iso", "report.json"})
        writeBytes(dir.path(name), "earlier");
    std::atomic<bool> cancel = false;
    RecordModeOptions run;
    run.input = dir.path("in.iso");
    run.output = dir.path("out.mrc");
    run.badPath = dir.path("bad.iso");
    run.reportPath = dir.path("report.json");
    run.cancel = &cancel;
    // The window cancels from its own thread while the run reports progress.
    int calls = 0;
    run.progress = [&](std::uint64_t, std::uint64_t) {
        if (++calls == 1)
            cancel = true;
    };
    EXPECT_THROW(convertRecords(run), RecordModeCancelled);
    for (const char *name : {"out.mrc", "bad.iso", "report.json"})
        EXPECT_EQ(readBytes(dir.path(name)), "earlier") << name;
    EXPECT_EQ(filesIn(dir.root()),
              (std::vector<std::string> {"bad.iso", "in.iso", "out.mrc", "report.json"}));
}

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
