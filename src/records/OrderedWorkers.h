#pragma once

// Work done on a pool of threads, handed back in the order it was given. Record mode reads
// records in order, converts batches of them on every core and writes them in input order,
// so the output is the same bytes whatever the number of threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

template<typename Job, typename Result>
class OrderedWorkers
{
public:
    // The work gets the number of the thread that runs it, 0 to threads - 1, for state of
    // its own (scratch records, counters) that no other thread touches.
    using Work = std::function<Result(Job &, unsigned worker)>;

    // threads 0 or 1: the work runs in the calling thread, inside submit(), as worker 0. At
    // most maxInFlight jobs are given and not yet taken back, which bounds the memory they
    // hold.
    OrderedWorkers(unsigned threads, std::size_t maxInFlight, Work work)
        : m_work(std::move(work)), m_maxInFlight(std::max<std::size_t>(1, maxInFlight))
    {
        // A thread the system cannot start (out of memory, a process limit) leaves the work
        // to those that did start, or to the calling thread.
        for (unsigned k = 0; threads > 1 && k < threads; ++k) {
            try {
                m_threads.emplace_back([this, k] { serve(k); });
            } catch (const std::system_error &) {
                break;
            }
        }
    }

    // Served by the callers' threads, none of its own: submit() only queues a job, which
    // runs in a thread that calls runQueued(), or take() while the job it waits for is not
    // done. A thread that made the records of a job can so convert them while they are in
    // its cache.
    struct ServedByCallers
    {
    };
    OrderedWorkers(ServedByCallers, std::size_t maxInFlight, Work work)
        : m_work(std::move(work)),
          m_maxInFlight(std::max<std::size_t>(1, maxInFlight)),
          m_servedByCallers(true)
    { }

    ~OrderedWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_workGiven.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    OrderedWorkers(const OrderedWorkers &) = delete;
    OrderedWorkers &operator=(const OrderedWorkers &) = delete;

    // True when submit() would wait: take() a result first.
    bool full() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slots.size() >= m_maxInFlight;
    }

    bool empty() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slots.empty();
    }

    // Gives a job; waits while maxInFlight jobs are not yet taken back (served by the
    // callers, no other thread takes them: take() first, while full()).
    void submit(Job job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_slotsChanged.wait(lock, [&] { return m_slots.size() < m_maxInFlight; });
        m_slots.emplace_back();
        Slot &slot = m_slots.back();
        slot.job = std::move(job);
        if (m_servedByCallers) {
            m_queued.push_back(&slot);
            return;
        }
        if (m_threads.empty()) {
            lock.unlock();
            run(slot, 0);
            return;
        }
        m_queued.push_back(&slot);
        lock.unlock();
        m_workGiven.notify_one();
    }

    // Served by the callers: runs the oldest job not yet started in the calling thread, as
    // that worker; false when there was none.
    bool runQueued(unsigned worker)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_queued.empty())
            return false;
        Slot *slot = m_queued.front();
        m_queued.pop_front();
        lock.unlock();
        run(*slot, worker);
        return true;
    }

    // The result of the oldest job not yet taken when it is done, without waiting.
    std::optional<Result> takeIfDone()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_slots.empty() || !m_slots.front().done)
                return std::nullopt;
        }
        return take();
    }

    // The result of the oldest job not yet taken, waiting for it; nothing when no job is
    // out. A job's exception is raised here, in its turn. Served by the callers, the jobs
    // not yet started run meanwhile in the calling thread, as that worker.
    std::optional<Result> take(unsigned worker = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_slots.empty())
            return std::nullopt;
        while (!m_slots.front().done) {
            if (m_servedByCallers && !m_queued.empty()) {
                Slot *slot = m_queued.front();
                m_queued.pop_front();
                lock.unlock();
                run(*slot, worker);
                lock.lock();
                continue;
            }
            m_slotsChanged.wait(lock);
        }
        Slot slot = std::move(m_slots.front());
        m_slots.pop_front();
        lock.unlock();
        m_slotsChanged.notify_all();
        if (slot.failure)
            std::rethrow_exception(slot.failure);
        return std::move(slot.result);
    }

private:
    struct Slot
    {
        Job job {};
        std::optional<Result> result;
        std::exception_ptr failure;
        bool done = false;
    };

    void run(Slot &slot, unsigned worker)
    {
        std::optional<Result> result;
        std::exception_ptr failure;
        try {
            result.emplace(m_work(slot.job, worker));
        } catch (...) {
            failure = std::current_exception();
        }
        bool oldest = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.result = std::move(result);
            slot.failure = failure;
            slot.done = true;
            oldest = &slot == &m_slots.front();
        }
        // take() waits for the oldest job only; waking it for another is wasted.
        if (oldest)
            m_slotsChanged.notify_all();
    }

    void serve(unsigned worker)
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_workGiven.wait(lock, [&] { return m_ending || !m_queued.empty(); });
            if (m_queued.empty())
                return;
            Slot *slot = m_queued.front();
            m_queued.pop_front();
            lock.unlock();
            run(*slot, worker);
        }
    }

    Work m_work;
    const std::size_t m_maxInFlight;
    const bool m_servedByCallers = false;
    mutable std::mutex m_mutex;
    // Two conditions, so that a job given wakes one worker, not every worker and the caller.
    std::condition_variable m_workGiven; // workers wait for it
    std::condition_variable m_slotsChanged; // the caller waits: a result or room
    std::deque<Slot> m_slots; // in the order given; a deque keeps their addresses
    std::deque<Slot *> m_queued; // given and not yet started
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};
