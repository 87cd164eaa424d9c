#include "shell/RecordRunController.h"

#include <exception>
#include <optional>

RecordRunController::RecordRunController(QObject *parent) : QObject(parent) { }

RecordRunController::~RecordRunController()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void RecordRunController::start(RecordModeOptions options)
{
    if (m_running)
        return;
    m_running = true;
    m_cancel = false;
    m_percent = -1;
    options.cancel = &m_cancel;
    options.progress = [this](std::uint64_t done, std::uint64_t total) {
        if (total == 0)
            return;
        const int percent = int(std::min<std::uint64_t>(100, done * 100 / total));
        if (m_percent.exchange(percent) != percent)
            QMetaObject::invokeMethod(
                this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
    };
    m_worker = std::thread([this, options = std::move(options)] {
        // What the run ended with, handed to the controller's thread with the call that
        // reports it: it runs after every progress call queued before it.
        std::optional<RecordModeReport> report;
        QString error;
        std::exception_ptr failure;
        bool wasCancelled = false;
        try {
            report = convertRecords(options);
        } catch (const RecordModeCancelled &) {
            wasCancelled = true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            failure = std::current_exception();
        } catch (...) {
            error = QStringLiteral("the conversion failed for an unknown reason");
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, report = std::move(report), error, failure, wasCancelled] {
                ended();
                if (report)
                    emit finished(*report);
                else if (wasCancelled)
                    emit cancelled();
                else
                    emit failed(error, failure);
            },
            Qt::QueuedConnection);
    });
}

void RecordRunController::cancel()
{
    if (m_running)
        m_cancel = true;
}

void RecordRunController::ended()
{
    m_worker.join();
    m_running = false;
}
