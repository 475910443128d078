// step_workers: the threads a file's steps share, kept between steps so a step only wakes them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumq {

class step_workers {
public:
    step_workers() = default;
    step_workers(const step_workers&) = delete;
    step_workers& operator=(const step_workers&) = delete;
    ~step_workers();

    // A job is called with its index and the thread running it, 0 for the calling thread and
    // below `threads` for the rest, so that it may add to what that thread gathers.
    using job_function = std::function<void(int index, int thread)>;

    // Runs job 0 .. jobs - 1 on up to `threads` threads, the calling thread among them, each
    // taking the next job no one has taken, and returns when all are done. Which thread runs a
    // job, and in what order, must make no difference to the result; jobs must not throw.
    void run(int jobs, int threads, const job_function& job);
    // One job per thread.
    void run(int count, const job_function& job) { run(count, count, job); }

private:
    void serve(int index, uint64_t seen);
    void take_jobs(int thread);

    std::vector<std::thread> threads_;  // thread i - 1 is the i-th helper
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Written before `generation_` moves on, read after a thread sees it move.
    const job_function* job_ = nullptr;
    int jobs_ = 0;
    int helpers_ = 0;  // threads 1 .. helpers_ take part in this run
    std::atomic<int> next_job_{0};
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> unfinished_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace lumq
