#pragma once

// What a run on a worker thread (WorkerRun) said, in order: "progress", "finished WHAT" (as
// the test words its result), "cancelled", "failed TEXT"; and a wait for its end.

#include "shell/WorkerRun.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

struct HeardRun
{
    std::vector<std::string> events;
    std::vector<int> percents;

    // describe: what the finished signal's result is called in events.
    template<typename Result, typename Run>
    HeardRun(Run &run, std::function<std::string(const Result &)> describe)
    {
        QObject::connect(&run, &WorkerRun::progress, [this](int p) {
            events.push_back("progress");
            percents.push_back(p);
        });
        QObject::connect(&run, &Run::finished, [this, describe](const Result &result) {
            events.push_back("finished " + describe(result));
        });
        QObject::connect(&run, &WorkerRun::cancelled, [this] { events.push_back("cancelled"); });
        QObject::connect(&run, &WorkerRun::failed, [this](const QString &e) {
            events.push_back("failed " + e.toStdString());
        });
    }

    // The events after the progress ones.
    std::vector<std::string> endings() const
    {
        std::vector<std::string> out;
        for (const std::string &e : events)
            if (e != "progress")
                out.push_back(e);
        return out;
    }
};

// Runs the event loop until the run has ended and the loop has had a moment more, in which
// a second ending would show.
template<typename Run>
void waitForTheEnd(Run &run)
{
    QEventLoop loop;
    const auto soon = [&] { QTimer::singleShot(100, &loop, &QEventLoop::quit); };
    QObject::connect(&run, &WorkerRun::cancelled, &loop, soon);
    QObject::connect(&run, &WorkerRun::failed, &loop, soon);
    QObject::connect(&run, &Run::finished, &loop, soon);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a run that never ends fails below
    loop.exec();
}
