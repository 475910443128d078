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

    // Runs job(0) .. job(count - 1), job 0 on the calling thread, and returns when all are
    // done. Jobs must not throw.
    void run(int count, const std::function<void(int)>& job);

private:
    void serve(int index, uint64_t seen);

    std::vector<std::thread> threads_;  // thread i - 1 runs job i
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Written before `generation_` moves on, read after a thread sees it move.
    const std::function<void(int)>* job_ = nullptr;
    int count_ = 0;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> unfinished_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace lumq
