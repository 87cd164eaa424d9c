/*
 * Runs one job at a time on a thread of its own and hands what happens back as calls queued to the
 * thread this object lives in. The job's result or exception travels in the last queued call,
 * which joins the worker in ended before it emits the ending. m_cancel and m_percent are atomic
 * because both threads touch them.
 */
#include "shell/WorkerRun.h"

WorkerRun::WorkerRun(QObject *parent) : QObject(parent) { }

WorkerRun::~WorkerRun()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void WorkerRun::begin(std::function<Ending(const std::atomic<bool> &cancel)> job)
{
    if (m_running)
        return;
    m_running = true;
    m_cancel = false;
    m_percent = -1;
    m_worker = std::thread([this, job = std::move(job)] {
        // How the job ended, handed to the run's thread with the call that reports it: it
        // runs after every progress call queued before it.
        Ending ending;
        QString error;
        std::exception_ptr failure;
        try {
            ending = job(m_cancel);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            failure = std::current_exception();
        } catch (...) {
            error = QStringLiteral("the job failed for an unknown reason");
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, ending = std::move(ending), error, failure] {
                // Joined and marked idle before the signals, so a slot connected to an ending can
                // begin the next job at once.
                ended();
                if (failure)
                    emit failed(error, failure);
                else if (ending)
                    (*ending)();
                else
                    emit cancelled();
            },
            Qt::QueuedConnection);
    });
}

void WorkerRun::reportPercent(int percent)
{
    // Reports of 41, 41 and 42 queue two signals.
    if (m_percent.exchange(percent) != percent)
        QMetaObject::invokeMethod(
            this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
}

void WorkerRun::cancel()
{
    if (m_running)
        m_cancel = true;
}

void WorkerRun::ended()
{
    m_worker.join();
    m_running = false;
}
