/*
 * Drives OrderedWorkers with uneven, overlapping and throwing jobs, and checks what comes back
 * from take(). The tests share one pattern: make room with take() when full() says so, submit the
 * next job, then call take() until it yields nothing. Results must match submission order at every
 * thread count tried.
 */
#include "records/OrderedWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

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
    std::atomic<int> running {0};
    std::atomic<int> most {0};
    OrderedWorkers<int, int> workers(8, 3, [&](int &job, unsigned) {
        const int now = ++running;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends once this count is stored or another
        // thread has recorded one at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --running;
        return job;
    });
    for (int job = 0; job < 60; ++job) {
        if (workers.full())
            workers.take();
        workers.submit(job);
    }
    // Tests whether a result came back, not its value, so a result of 0 doesn't end the loop.
    while (workers.take()) { }
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 2) << "the jobs never ran side by side";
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
