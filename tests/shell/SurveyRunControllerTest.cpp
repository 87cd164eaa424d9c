// The survey that the page "Correspondencias" runs, without any window: on a worker thread,
// signals in the order things happened, exactly one ending, Cancel.

#include "shell/SurveyRunController.h"

#include "HeardRun.h"
#include "TestSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The sample holds two records. That is why one copy ends below with "finished 2" and 20000 copies
// with "finished 40000".
const std::string kTwoRecords = std::string(VELDRA_TEST_DATA_DIR) + "/titled-records.iso";

// The function handed to HeardRun turns a survey's result into its record count as text. The tests
// can therefore compare an ending with a plain string such as "finished 40000".
struct Heard : HeardRun
{
    explicit Heard(SurveyRunController &run)
        : HeardRun(run, std::function<std::string(const InputSurvey &)>([](const InputSurvey &s) {
                       return std::to_string(s.records);
                   }))
    { }
};

SurveyOptions options()
{
    SurveyOptions o;
    o.subfieldDelimiter = '^';
    return o;
}

} // namespace

TEST(SurveyRunController, ProgressRisesThenTheSurveyFinishesOnce)
{
    TempDir dir;
    const std::string two = readBytes(kTwoRecords);
    ASSERT_FALSE(two.empty());
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += two;
    writeBytes(dir.path("in.iso"), many);

    SurveyRunController run;
    Heard heard(run);
    run.start({dir.path("in.iso")}, options());
    EXPECT_TRUE(run.isRunning());
    waitForTheEnd(run);

    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(heard.endings(), std::vector<std::string> {"finished 40000"});
    // An empty list counts as sorted, so without this check the next one would pass when no
    // progress was heard at all.
    ASSERT_FALSE(heard.percents.empty());
    // Equal neighbours pass as well: the percentage may repeat but must not fall.
    EXPECT_TRUE(std::is_sorted(heard.percents.begin(), heard.percents.end()));
    EXPECT_EQ(heard.events.back(), "finished 40000"); // no progress after the end
}

TEST(SurveyRunController, CancelEndsTheSurvey)
{
    TempDir dir;
    // A FIFO nobody writes to: the survey waits on it until cancelled.
    ASSERT_EQ(mkfifo(dir.path("in.iso").c_str(), 0600), 0);
    SurveyRunController run;
    Heard heard(run);
    run.start({dir.path("in.iso")}, options());
    // The cancel comes from the event loop about 200 ms after the start, so it reaches a survey
    // that is already waiting on the FIFO. With run as its context, the timer does nothing once
    // run is gone.
    QTimer::singleShot(200, &run, &WorkerRun::cancel);
    waitForTheEnd(run);
    EXPECT_EQ(heard.endings(), std::vector<std::string> {"cancelled"});
    EXPECT_FALSE(run.isRunning());
}

TEST(SurveyRunController, AFailingSurveySaysWhatFailedOnceAndTheNextOneRuns)
{
    TempDir dir;
    SurveyRunController run;
    Heard heard(run);
    run.start({dir.path("missing.iso")}, options());
    waitForTheEnd(run);
    ASSERT_EQ(heard.endings().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // ending begins with "failed ".
    EXPECT_EQ(heard.endings()[0].rfind("failed ", 0), 0u);
    EXPECT_NE(heard.endings()[0].find("missing.iso"), std::string::npos);

    // The same controller and listener go on after the failure. The list of endings still holds
    // it, so the new ending is looked for at the back.
    writeBytes(dir.path("in.iso"), readBytes(kTwoRecords));
    run.start({dir.path("in.iso")}, options());
    waitForTheEnd(run);
    EXPECT_EQ(heard.endings().back(), "finished 2");
}
