// The pool's threads: every job run once, on a thread below the number asked for, run after
// run with the job and thread counts changing, and all done when a run returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "work_pool.h"

namespace lumq {

namespace {

TEST(WorkPoolOnThreads, EveryJobOnceOnAThreadAskedFor) {
    const struct {
        int jobs, threads;
    } runs[] = {{0, 4}, {1, 4}, {4, 4}, {16, 4}, {3, 8}, {64, 3}, {5, 1}, {200, 8}, {2, 2}};
    work_pool workers;
    for (int round = 0; round < 3; ++round)
        for (const auto& r : runs) {
            SCOPED_TRACE(std::to_string(r.jobs) + " jobs on " + std::to_string(r.threads));
            std::vector<int> ran(static_cast<size_t>(r.jobs), 0);  // each job writes its own
            std::vector<int> on(static_cast<size_t>(r.jobs), -1);
            std::atomic<int> outside{0};
            workers.run(r.jobs, r.threads, [&](int index, int thread) {
                ++ran[static_cast<size_t>(index)];
                on[static_cast<size_t>(index)] = thread;
                if (thread < 0 || thread >= r.threads) ++outside;
            });
            // Read only after the run: it must have waited for every job.
            for (int index = 0; index < r.jobs; ++index) {
                ASSERT_EQ(ran[static_cast<size_t>(index)], 1) << "job " << index;
                ASSERT_GE(on[static_cast<size_t>(index)], 0) << "job " << index;
            }
            EXPECT_EQ(outside.load(), 0);
        }
}

TEST(WorkPoolOnThreads, ThreadsGatherIntoTheirOwnSlots) {
    // What each thread adds to its own slot sums to the same total whoever took which job.
    work_pool workers;
    for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        for (int round = 0; round < 50; ++round) {
            std::vector<uint64_t> slots(static_cast<size_t>(threads), 0);
            workers.run(100, threads, [&](int index, int thread) {
                slots[static_cast<size_t>(thread)] += static_cast<uint64_t>(index) + 1;
            });
            uint64_t total = 0;
            for (const uint64_t slot : slots) total += slot;
            ASSERT_EQ(total, 5050u);
        }
    }
}

TEST(WorkPoolOnThreads, LateThreadsTakeNoJobOfTheNextRun) {
    // A run of one job is done by the caller alone, mostly before the others wake; they come
    // in while the next run is being set up, and must take nothing of it until it starts, nor
    // anything of the run that is over.
    work_pool workers;
    for (int round = 0; round < 20000; ++round) {
        const int jobs = round % 2 == 0 ? 1 : 3 + round % 5;
        std::vector<std::atomic<int>> ran(static_cast<size_t>(jobs));
        std::atomic<int> outside{0};
        workers.run(jobs, 8, [&](int index, int thread) {
            if (index < 0 || index >= jobs || thread < 0 || thread >= std::min(8, jobs))
                ++outside;
            else
                ++ran[static_cast<size_t>(index)];
        });
        ASSERT_EQ(outside.load(), 0) << "run " << round;
        for (int index = 0; index < jobs; ++index)
            ASSERT_EQ(ran[static_cast<size_t>(index)].load(), 1)
                << "run " << round << " job " << index;
    }
}

TEST(WorkPoolOnThreads, StartedJobsRunWhileTheCallerGoesOn) {
    // The jobs wait for what the caller does after start returns: the caller is not among
    // those that run them. Runs with the caller before and after use the same threads.
    work_pool workers;
    for (int round = 0; round < 20; ++round) {
        const int jobs = 1 + round % 6;
        const int threads = 1 + round % 4;
        std::vector<int> ran(static_cast<size_t>(jobs), 0);
        std::atomic<bool> caller_went_on{false};
        std::atomic<int> outside{0};
        const work_pool::job_function job = [&](int index, int thread) {
            while (!caller_went_on.load()) std::this_thread::yield();
            ++ran[static_cast<size_t>(index)];
            if (thread < 1 || thread > threads) ++outside;
        };
        ASSERT_EQ(workers.start(jobs, threads, job), std::min(jobs, threads));
        caller_went_on.store(true);
        workers.wait();
        for (int index = 0; index < jobs; ++index)
            ASSERT_EQ(ran[static_cast<size_t>(index)], 1) << "round " << round << " job " << index;
        EXPECT_EQ(outside.load(), 0);
        workers.wait();  // nothing started: returns at once
        std::atomic<int> sum{0};
        workers.run(10, 3, [&](int index, int) { sum += index; });
        ASSERT_EQ(sum.load(), 45);
    }
}

}  // namespace

}  // namespace lumq
