#pragma once

// A long job of the windows (a record-mode run, a survey of the input) on a worker thread,
// reported through signals, all of them emitted on the run's own thread in the order things
// happened: progress as the input is read, then exactly one ending: the subclass's finished,
// cancelled or failed. The windows connect to it; nothing here knows them.

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

class WorkerRun : public QObject
{
    Q_OBJECT

public:
    explicit WorkerRun(QObject *parent = nullptr);
    // A job still going is cancelled and waited for: nothing is left behind.
    ~WorkerRun() override;

    bool isRunning() const { return m_running; }

public slots:
    // Asks the job to stop: cancelled follows soon. Does nothing when no job goes on.
    void cancel();

signals:
    // The input read so far, 0 to 100; only when it changed.
    void progress(int percent);
    void cancelled();
    // What failed: the file and why, as the core says it, and the exception that said it, for
    // a window that words each kind of failure in its own language.
    void failed(const QString &error, const std::exception_ptr &failure);

protected:
    // What a job answers: the call that emits its subclass's finished signal, run on the
    // run's thread; nothing when the job saw the cancel flag and stopped.
    using Ending = std::optional<std::function<void()>>;
    // Starts job on a worker thread, with the cancel flag to watch. Does nothing while a
    // job goes on.
    void begin(std::function<Ending(const std::atomic<bool> &cancel)> job);
    // From the worker thread: the percentage read, sent on when it changed.
    void reportPercent(int percent);

private:
    // Runs on the run's thread once the worker has ended.
    void ended();

    std::thread m_worker;
    std::atomic<bool> m_cancel = false;
    std::atomic<int> m_percent = -1; // the last one sent
    bool m_running = false;
};
