#pragma once

// One record-mode run for the windows: the conversion on a worker thread, reported through
// signals (WorkerRun): progress as the input is read, then exactly one of finished,
// cancelled or failed.

#include "records/RecordConversion.h"
#include "shell/WorkerRun.h"

class RecordRunController : public WorkerRun
{
    Q_OBJECT

public:
    explicit RecordRunController(QObject *parent = nullptr);

    // Starts convertRecords(options) on a worker thread; its progress and cancel are the
    // controller's. Does nothing while a run goes on. Cancelled leaves the earlier output,
    // bad file and report as they were.
    void start(RecordModeOptions options);

signals:
    void finished(const RecordModeReport &report);
};
