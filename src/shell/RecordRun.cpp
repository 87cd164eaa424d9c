/*
 * Runs a record conversion on a worker thread while a local event loop keeps the progress window
 * and its cancel button alive. The threads share three atomics: the worker's side reports the
 * percentage and the finished flag, the window's side sets the cancel flag that the options carry
 * into the conversion. A timer copies the percentage to the bar, since widgets belong to the GUI
 * thread. The report or the exception is read after the join, and a close asked for meanwhile is
 * carried out once the run has ended.
 */
#include "shell/RecordRun.h"

#include "shell/VeldraBar.h"
#include "shell/VeldraMain.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

namespace {

constexpr int kProgressRefreshMs = 50;

// While a run goes on, closing the main window asks the run to stop and closes once it did.
class CloseWhileRunning : public QObject
{
public:
    CloseWhileRunning(QWidget *window, std::atomic<bool> &cancel)
        : m_window(window), m_cancel(cancel)
    {
        m_window->installEventFilter(this);
    }
    ~CloseWhileRunning() override { m_window->removeEventFilter(this); }
    bool closeAsked() const { return m_closeAsked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close) {
            m_closeAsked = true;
            m_cancel = true;
            // Swallowing the event keeps the window's own closeEvent from running, so nothing is
            // stored or closed until close() is called again after the run.
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QWidget *m_window;
    std::atomic<bool> &m_cancel;
    bool m_closeAsked = false;
};

} // namespace

RecordModeReport runRecordModeInWindow(RecordModeOptions options)
{
    std::atomic<bool> cancel = false;
    std::atomic<bool> finished = false;
    std::atomic<int> percent = 0;
    options.cancel = &cancel;
    // Integer division rounds down: 350 of 1400 gives 25. A total of 0 leaves the figure as it
    // was.
    options.progress = [&percent](std::uint64_t done, std::uint64_t total) {
        if (total > 0)
            percent = int(std::min<std::uint64_t>(100, done * 100 / total));
    };

    QEventLoop loop;
    std::optional<RecordModeReport> report;
    std::exception_ptr failure;
    bool closeAsked = false;
    {
        fmVELDRA->setEnabled(false);
        fmBar->showPercent(0);
        fmBar->showCancel(true);
        fmBar->show();
        fmBar->raise();
        const QMetaObject::Connection cancelling =
            QObject::connect(fmBar->btCancel, &QPushButton::clicked, fmBar, [&cancel] {
                cancel = true;
                fmBar->btCancel->setEnabled(false);
            });
        CloseWhileRunning closing(fmVELDRA, cancel);
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, fmBar, [&percent] {
            if (percent != fmBar->pgISO->value())
                fmBar->showPercent(percent);
        });
        refresh.start(kProgressRefreshMs);

        std::thread worker([&] {
            try {
                report = convertRecords(options);
            } catch (...) {
                failure = std::current_exception();
            }
            finished = true;
            // Queued to the loop's own thread, so a run that ends before loop.exec() starts still
            // ends the loop; a direct quit() would then be lost.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        // The loop also ends when the program is told to end: the run is then cancelled.
        if (!finished)
            cancel = true;
        worker.join();

        QObject::disconnect(cancelling);
        closeAsked = closing.closeAsked();
        fmBar->showCancel(false);
        fmBar->hide();
        fmVELDRA->setEnabled(true);
    }
    if (closeAsked)
        QTimer::singleShot(0, fmVELDRA, [] { fmVELDRA->close(); });
    if (failure)
        std::rethrow_exception(failure);
    return *report;
}
