#pragma once

// One record-mode run for the windows: the conversion on a worker thread, reported through
// signals, all of them emitted on the controller's own thread in the order things happened:
// progress as the input is read, then exactly one of finished, cancelled or failed. The
// windows connect to it; nothing here knows them.

#include "records/RecordConversion.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

class RecordRunController : public QObject
{
    Q_OBJECT

public:
    explicit RecordRunController(QObject *parent = nullptr);
    // A run still going is cancelled and waited for: nothing is left behind.
    ~RecordRunController() override;

    // Starts convertRecords(options) on a worker thread; its progress and cancel are the
    // controller's. Does nothing while a run goes on.
    void start(RecordModeOptions options);
    bool isRunning() const { return m_running; }

public slots:
    // Asks the run to stop: cancelled follows soon, the earlier output, bad file and report
    // as they were. Does nothing when no run goes on.
    void cancel();

signals:
    // The input read so far, 0 to 100; only when it changed, and only for inputs whose size
    // is known.
    void progress(int percent);
    void finished(const RecordModeReport &report);
    void cancelled();
    // What failed: the file and why, as the core says it, and the exception that said it, for
    // a window that words each kind of failure in its own language.
    void failed(const QString &error, const std::exception_ptr &failure);

private:
    // Runs on the controller's thread once the worker has ended.
    void ended();

    std::thread m_worker;
    std::atomic<bool> m_cancel = false;
    std::atomic<int> m_percent = -1; // the last one sent
    bool m_running = false;
};
