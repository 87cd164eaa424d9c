// The window's record-mode run, without any window: signals in the order things happened,
// exactly one ending, Cancel that keeps the earlier output.

#include "shell/RecordRunController.h"

#include "HeardRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Runs the controller on real files in a temporary folder and listens to its signals. A test
// starts a run, lets waitForTheEnd() bring it to its close and then compares the recorded endings
// and the files left on disk. Success, cancelling, failure and the destruction of a controller in
// mid-run are covered. Where a run must not end by itself, its input is a FIFO without a writer.
const std::string kTwoRecords = std::string(VELDRA_TEST_DATA_DIR) + "/titled-records.iso";

// Words the success ending as the number of records written, so that a run of two records is heard
// as "finished 2".
struct Heard : HeardRun
{
    explicit Heard(RecordRunController &run)
        : HeardRun(run,
                   std::function<std::string(const RecordModeReport &)>(
                       [](const RecordModeReport &r) { return std::to_string(r.recordsWritten); }))
    { }
};

// The sample records mark their subfields with "^", so the delimiter is set here for all the runs.
RecordModeOptions optionsFor(const std::string &input, const std::string &output)
{
    RecordModeOptions o;
    o.input = input;
    o.output = output;
    o.marc.subfieldDelimiter = '^';
    return o;
}

} // namespace

TEST(RecordRunController, ProgressRisesInOrderThenTheRunFinishesOnce)
{
    TempDir dir;
    // 20,000 copies of two records: several steps of progress.
    const std::string two = readBytes(kTwoRecords);
    // Without this check an unreadable sample would give an empty input, and the failure would
    // show up much later.
    ASSERT_FALSE(two.empty());
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += two;
    writeBytes(dir.path("in.iso"), many);

    RecordRunController run;
    Heard heard(run);
    run.start(optionsFor(dir.path("in.iso"), dir.path("out.mrc")));
    // start() returns while the run goes on, so this holds before events are handled.
    EXPECT_TRUE(run.isRunning());
    waitForTheEnd(run);

    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(heard.endings(), std::vector<std::string> {"finished 40000"});
    ASSERT_GE(heard.percents.size(), 2u);
    EXPECT_TRUE(std::is_sorted(heard.percents.begin(), heard.percents.end()));
    // No two neighbours are equal. Together with the sorted check above, the percentages rise
    // strictly.
    EXPECT_EQ(std::adjacent_find(heard.percents.begin(), heard.percents.end()),
              heard.percents.end()); // each one only when it changed
    EXPECT_EQ(heard.percents.back(), 100);
    EXPECT_EQ(heard.events.back(), "finished 40000"); // no progress after the end
    EXPECT_GT(readBytes(dir.path("out.mrc")).size(), 0u);
}

TEST(RecordRunController, CancelEndsTheRunAndKeepsTheEarlierOutput)
{
    TempDir dir;
    // A FIFO nobody writes to: the run waits on it until cancelled, whatever the machine's speed.
    ASSERT_EQ(mkfifo(dir.path("in.iso").c_str(), 0600), 0);
    writeBytes(dir.path("out.mrc"), "earlier");

    RecordRunController run;
    Heard heard(run);
    run.start(optionsFor(dir.path("in.iso"), dir.path("out.mrc")));
    // The timer fires from the event loop, so cancel() arrives while waitForTheEnd() is waiting.
    QTimer::singleShot(200, &run, &RecordRunController::cancel);
    waitForTheEnd(run);

    EXPECT_EQ(heard.endings(), std::vector<std::string> {"cancelled"});
    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
    // QDir::System is needed to list the FIFO, and QDir::Hidden would show a temporary file whose
    // name starts with a dot. The two entries are the input and the earlier output.
    EXPECT_EQ(QDir(QString::fromStdString(dir.root()))
                  .entryList(QDir::Files | QDir::System | QDir::Hidden)
                  .size(),
              2)
        << "a temporary file was left";
}

TEST(RecordRunController, AFailingRunSaysWhatFailedOnce)
{
    TempDir dir;
    RecordRunController run;
    Heard heard(run);
    run.start(optionsFor(dir.path("missing.iso"), dir.path("out.mrc")));
    waitForTheEnd(run);

    ASSERT_EQ(heard.endings().size(), 1u);
    // Searching from the end with position 0 asks whether the text starts with "failed ".
    EXPECT_EQ(heard.endings()[0].rfind("failed ", 0), 0u);
    EXPECT_NE(heard.endings()[0].find("missing.iso"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.path("out.mrc"))));

    // The controller takes the next run.
    writeBytes(dir.path("in.iso"), readBytes(kTwoRecords));
    run.start(optionsFor(dir.path("in.iso"), dir.path("out.mrc")));
    waitForTheEnd(run);
    // The same listener still holds the failure of the first run, so the last entry is looked at.
    EXPECT_EQ(heard.endings().back(), "finished 2");
}

TEST(RecordRunController, ARunStillGoingWhenTheControllerEndsLeavesNothingBehind)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.path("in.iso").c_str(), 0600), 0);
    writeBytes(dir.path("out.mrc"), "earlier");
    {
        RecordRunController run;
        // Nothing waits for this run. The destructor, at the end of the block, has to stop it
        // before the files are checked.
        run.start(optionsFor(dir.path("in.iso"), dir.path("out.mrc")));
    } // cancelled and waited for here
    EXPECT_EQ(readBytes(dir.path("out.mrc")), "earlier");
    EXPECT_EQ(QDir(QString::fromStdString(dir.root()))
                  .entryList(QDir::Files | QDir::System | QDir::Hidden)
                  .size(),
              2);
}
