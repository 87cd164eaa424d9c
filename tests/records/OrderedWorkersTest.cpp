#include "records/OrderedWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Jobs that finish out of order: the later ones are quicker.
std::string slowFirst(int &job, unsigned)
{
    // Job 0 sleeps 1000 microseconds and job 49 only 20, then the cycle restarts at job 50.
    std::this_thread::sleep_for(std::chrono::microseconds((50 - job % 50) * 20));
    return std::to_string(job * job);
}

} // namespace

TEST(OrderedWorkers, ResultsComeBackInTheOrderGivenWhateverTheThreads)
{
    for (unsigned threads : {1u, 2u, 4u, 16u}) {
        OrderedWorkers<int, std::string> workers(threads, 8, slowFirst);
        std::string seen;
        std::string expected;
        for (int job = 0; job < 200; ++job) {
            if (workers.full())
                seen += *workers.take() + ",";
            workers.submit(job);
            expected += std::to_string(job * job) + ",";
        }
        while (auto result = workers.take())
            seen += *result + ",";
        EXPECT_EQ(seen, expected) << threads << " threads";
        EXPECT_TRUE(workers.empty());
    }
}

TEST(OrderedWorkers, NeverHoldsMoreJobsThanAllowed)
{
    // The first jobs wait until as many as allowed run side by side and the caller has offered
    // one more: they are then all out at once, whatever the machine's load, and the one more
    // waits for room.
    constexpr std::size_t kAllowed = 3;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t offered = 0;
    std::size_t running = 0;
    std::size_t most = 0;
    bool released = false;
    // Called with the mutex held, whenever running or offered grew.
    const auto releaseWhenDue = [&] {
        if (!released && running == kAllowed && offered > kAllowed) {
            released = true;
            changed.notify_all();
        }
    };
    OrderedWorkers<int, int> workers(8, kAllowed, [&](int &job, unsigned) {
        std::unique_lock<std::mutex> lock(mutex);
        most = std::max(most, ++running);
        releaseWhenDue();
        changed.wait(lock, [&] { return released; });
        --running;
        return job;
    });
    // A thread of its own takes the results, so that the caller is held by submit() alone.
    std::vector<int> taken;
    std::thread taker([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return released; });
        }
        // take() answers nothing while no job is out: the caller may not have given it yet.
        while (taken.size() < 60)
            if (const std::optional<int> result = workers.take())
                taken.push_back(*result);
            else
                std::this_thread::yield();
    });
    for (int job = 0; job < 60; ++job) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++offered;
            releaseWhenDue();
        }
        workers.submit(job);
    }
    taker.join();
    EXPECT_EQ(most, kAllowed);
    EXPECT_EQ(taken.size(), 60u);
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
}

TEST(OrderedWorkers, EachThreadHasItsOwnNumber)
{
    // Per-thread state indexed by the number: a shared one would lose counts.
    std::vector<int> counts(4, 0);
    {
        OrderedWorkers<int, int> workers(4, 8, [&](int &job, unsigned worker) {
            // There is no lock here, so the total relies on no two threads using one number at
            // once; at() throws for numbers above 3.
            ++counts.at(worker);
            return job;
        });
        for (int job = 0; job < 1000; ++job) {
            if (workers.full())
                workers.take();
            workers.submit(job);
        }
        while (workers.take()) { }
    }
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 1000);
}

TEST(OrderedWorkers, AJobsFailureIsRaisedInItsTurn)
{
    for (unsigned threads : {1u, 4u}) {
        OrderedWorkers<int, int> workers(threads, 16, [](int &job, unsigned) {
            if (job == 5)
                throw std::runtime_error("job 5 failed");
            return job;
        });
        for (int job = 0; job < 10; ++job)
            workers.submit(job);
        for (int job = 0; job < 5; ++job)
            EXPECT_EQ(*workers.take(), job);
        EXPECT_THROW(workers.take(), std::runtime_error) << threads << " threads";
        // The exception uses up only job 5's turn, so job 6 comes next.
        EXPECT_EQ(*workers.take(), 6);
    }
}

TEST(OrderedWorkers, ServedByCallersJobsRunWhereAskedAndComeBackInOrder)
{
    // Three threads give jobs in turn and run queued ones between turns, as record mode's
    // lanes do; the one in turn takes results, running queued jobs itself while it waits.
    // Every job runs once, as the worker that ran it says, and results keep their order.
    using Pool = OrderedWorkers<int, std::pair<int, unsigned>>;
    constexpr int kJobs = 3000;
    std::vector<int> ranBy(kJobs, -1);
    Pool workers(Pool::ServedByCallers(), 4, [&](int &job, unsigned worker) {
        if (job % 7 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        ranBy[std::size_t(job)] = int(worker);
        return std::make_pair(job * 2, worker);
    });
    std::mutex turn;
    int next = 0;
    std::vector<int> taken;
    std::atomic<bool> workerNumbersRight = true;
    const auto lane = [&](unsigned me) {
        for (;;) {
            {
                std::lock_guard<std::mutex> inTurn(turn);
                if (next == kJobs) {
                    while (const auto done = workers.take(me))
                        taken.push_back(done->first);
                    return;
                }
                while (workers.full())
                    taken.push_back(workers.take(me)->first);
                workers.submit(next++);
            }
            workers.runQueued(me);
        }
    };
    std::thread second(lane, 1u), third(lane, 2u);
    lane(0);
    second.join();
    third.join();
    ASSERT_EQ(taken.size(), std::size_t(kJobs));
    for (int job = 0; job < kJobs; ++job) {
        EXPECT_EQ(taken[std::size_t(job)], job * 2);
        EXPECT_TRUE(ranBy[std::size_t(job)] >= 0 && ranBy[std::size_t(job)] <= 2) << job;
    }
    // Nothing is queued that no caller would run: runQueued on an empty pool does nothing.
    EXPECT_FALSE(workers.runQueued(0));
    EXPECT_TRUE(workers.empty());

    // A job's failure comes out of take() in its turn, whichever thread ran it.
    Pool failing(Pool::ServedByCallers(), 8, [](int &job, unsigned worker) {
        if (job == 2)
            throw std::runtime_error("job 2 failed");
        return std::make_pair(job, worker);
    });
    for (int job = 0; job < 5; ++job)
        failing.submit(job);
    std::thread helper([&] {
        while (failing.runQueued(7)) { }
    });
    helper.join();
    EXPECT_EQ(failing.take(0)->second, 7u);
    EXPECT_EQ(failing.take(0)->first, 1);
    EXPECT_THROW(failing.take(0), std::runtime_error);
    EXPECT_EQ(failing.take(0)->first, 3);
}
