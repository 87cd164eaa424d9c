// The survey that the page "Correspondencias" runs, without any window: on a worker thread,
// signals in the order things happened, exactly one ending, Cancel.

#include "shell/SurveyRunController.h"

#include "TestSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const std::string kTwoRecords = std::string(VELDRA_TEST_DATA_DIR) + "/titled-records.iso";

// What the controller said, in order: "progress", "finished R" (records surveyed),
// "cancelled", "failed TEXT"; and it waits for the end, and a moment more in which a second
// ending would show.
struct Heard
{
    std::vector<std::string> events;
    std::vector<int> percents;

    explicit Heard(SurveyRunController &run)
    {
        QObject::connect(&run, &WorkerRun::progress, [this](int p) {
            events.push_back("progress");
            percents.push_back(p);
        });
        QObject::connect(&run, &SurveyRunController::finished, [this](const InputSurvey &s) {
            events.push_back("finished " + std::to_string(s.records));
        });
        QObject::connect(&run, &WorkerRun::cancelled, [this] { events.push_back("cancelled"); });
        QObject::connect(&run, &WorkerRun::failed, [this](const QString &e) {
            events.push_back("failed " + e.toStdString());
        });
    }
    std::vector<std::string> endings() const
    {
        std::vector<std::string> out;
        for (const std::string &e : events)
            if (e != "progress")
                out.push_back(e);
        return out;
    }
    static void waitForTheEnd(SurveyRunController &run)
    {
        QEventLoop loop;
        const auto soon = [&] { QTimer::singleShot(100, &loop, &QEventLoop::quit); };
        QObject::connect(&run, &WorkerRun::cancelled, &loop, soon);
        QObject::connect(&run, &WorkerRun::failed, &loop, soon);
        QObject::connect(&run, &SurveyRunController::finished, &loop, soon);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit); // one that never ends fails below
        loop.exec();
    }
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
    Heard::waitForTheEnd(run);

    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(heard.endings(), std::vector<std::string> {"finished 40000"});
    ASSERT_FALSE(heard.percents.empty());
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
    QTimer::singleShot(200, &run, &WorkerRun::cancel);
    Heard::waitForTheEnd(run);
    EXPECT_EQ(heard.endings(), std::vector<std::string> {"cancelled"});
    EXPECT_FALSE(run.isRunning());
}

TEST(SurveyRunController, AFailingSurveySaysWhatFailedOnceAndTheNextOneRuns)
{
    TempDir dir;
    SurveyRunController run;
    Heard heard(run);
    run.start({dir.path("missing.iso")}, options());
    Heard::waitForTheEnd(run);
    ASSERT_EQ(heard.endings().size(), 1u);
    EXPECT_EQ(heard.endings()[0].rfind("failed ", 0), 0u);
    EXPECT_NE(heard.endings()[0].find("missing.iso"), std::string::npos);

    writeBytes(dir.path("in.iso"), readBytes(kTwoRecords));
    run.start({dir.path("in.iso")}, options());
    Heard::waitForTheEnd(run);
    EXPECT_EQ(heard.endings().back(), "finished 2");
}
