// work_pool: the one kind of thread set every parallel pass runs on (a step's pass and count,
// the reading of a long file, the expansion of a long compressed text, a batch's file workers),
// kept between passes so a pass only wakes them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "thread_placement.h"

namespace lumq {

class work_pool {
public:
    // A job is called with its index and the thread running it, 0 for the calling thread and
    // below `threads` for the rest, so that it may add to what that thread gathers.
    using job_function = std::function<void(int index, int thread)>;

    work_pool() = default;
    work_pool(const work_pool&) = delete;
    work_pool& operator=(const work_pool&) = delete;
    ~work_pool();

    // Runs job 0 .. jobs - 1 on up to `threads` threads, the calling thread among them, each
    // taking the next job no one has taken, and returns when all are done. Which thread runs a
    // job, and in what order, must make no difference to the result; jobs must not throw.
    void run(int jobs, int threads, const job_function& job);
    // One job per thread.
    void run(int count, const job_function& job) { run(count, count, job); }

    // Starts jobs 0 .. jobs - 1 on up to `threads` of the pool's threads, the calling thread not
    // among them (a job is told thread 1 and up), and returns at once, so that the caller can do
    // other work meanwhile; wait() returns once they are all done. Returns how many threads
    // take the jobs: none, with nothing started, when not a thread could start. `job` must live
    // until wait() returns, no other run may come between, and `jobs` is at most MAX_JOBS.
    int start(int jobs, int threads, const job_function& job);
    // Waits for the jobs start() started; returns at once when none are running.
    void wait();

    // The most jobs start() takes at once.
    static constexpr int MAX_JOBS = (1 << 20) - 1;

private:
    // One run of at most as many jobs as the shared word can count.
    void run_round(int jobs, int threads, const job_function& job);
    // Starts helpers until there are `helpers` (or no more can start); returns the next round.
    uint32_t add_helpers(int helpers);
    // Makes `round` the current one, its jobs for the caller and helpers 1 .. `helpers`.
    void publish(uint32_t round, int jobs, int helpers, const job_function& job);
    uint32_t start_round(int jobs, int helpers, const job_function& job);
    // Waits until the current round's `jobs` are done.
    void wait_round(int jobs);
    void serve(int index, uint32_t seen);
    // Where a new helper runs from its second round on (see serve).
    void settle();
    // Adds the calling thread's processor to processors_.
    void note_processor();
    // Takes and runs jobs of run `round` until none is left; thread `thread` is the caller.
    void take_jobs(uint32_t round, int thread);

    std::vector<std::thread> threads_;  // thread i - 1 is the i-th helper
    std::vector<int> processors_;       // where the caller and the helpers began, under mutex_
    processor_set allowed_;             // where the caller could run when the first helper began
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // The run's round, its job count and the next job to take, in one word: a thread can only
    // take a job of the round it saw, so one that comes late, after the run is over, takes none.
    std::atomic<uint64_t> next_{0};
    // Written before the round moves on; a thread that reads them for a later round than its
    // own finds no job to take in its round.
    std::atomic<const job_function*> job_{nullptr};
    std::atomic<int> threads_wanted_{0};
    std::atomic<int> done_jobs_{0};
    std::atomic<bool> stopping_{false};
    int started_jobs_ = 0;  // the jobs start() started and wait() has not yet seen done
};

}  // namespace lumq
