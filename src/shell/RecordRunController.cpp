/*
 * Wraps one conversion as a WorkerRun job, its progress and cancel flag tied to the controller,
 * and its outcome handed back as an Ending.
 */
#include "shell/RecordRunController.h"

RecordRunController::RecordRunController(QObject *parent) : WorkerRun(parent) { }

void RecordRunController::start(RecordModeOptions options)
{
    // Progress only for inputs whose size is known.
    options.progress = [this](std::uint64_t done, std::uint64_t total) {
        // A total of 0 would divide by zero; 150 of 600 reports 25.
        if (total > 0)
            reportPercent(int(std::min<std::uint64_t>(100, done * 100 / total)));
    };
    begin([this, options = std::move(options)](const std::atomic<bool> &cancel) mutable {
        options.cancel = &cancel;
        try {
            const RecordModeReport report = convertRecords(options);
            return Ending([this, report] { emit finished(report); });
        } catch (const RecordModeCancelled &) {
            return Ending();
        }
    });
}
