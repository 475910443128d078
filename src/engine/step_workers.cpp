// step_workers: a fixed set of threads woken once per step and waited for.
//
// A step's pass takes a fraction of a millisecond, about what waking a sleeping thread can
// cost, so each side first waits a little while for the other without sleeping, yielding its
// core to anyone else who wants it (the work between two passes is shorter than that wait),
// and only then sleeps on a condition variable.
#include "step_workers.h"

#include <chrono>
#include <system_error>

namespace lumq {

namespace {

constexpr std::chrono::microseconds AWAKE_WAIT{200};

// Yields until `ready` holds or the wait is over; true when it holds.
template <typename Ready>
bool wait_awake(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + AWAKE_WAIT;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

}  // namespace

step_workers::~step_workers() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void step_workers::run(int count, const std::function<void(int)>& job) {
    if (count <= 1) {
        if (count == 1) job(0);
        return;
    }
    while (static_cast<int>(threads_.size()) < count - 1) {
        const int index = static_cast<int>(threads_.size()) + 1;
        const uint64_t before = generation_.load();  // so the new thread takes this step's job
        try {
            threads_.emplace_back([this, index, before] { serve(index, before); });
        } catch (const std::system_error&) {
            // No thread may start (a process limit, say): this thread takes the jobs that
            // have none. Which thread runs a job never changes its result.
            break;
        }
    }
    // Jobs 0 .. served - 1 have a thread each; the rest run here after job 0.
    const int served = static_cast<int>(threads_.size()) + 1;
    job_ = &job;
    count_ = count;
    unfinished_.store(static_cast<int>(threads_.size()));
    {
        // Under the lock, so a thread about to sleep sees the new generation or the notice.
        const std::lock_guard<std::mutex> lock(mutex_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    job(0);
    for (int index = served; index < count; ++index) job(index);
    if (!wait_awake([this] { return unfinished_.load() == 0; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return unfinished_.load() == 0; });
    }
}

void step_workers::serve(int index, uint64_t seen) {
    for (;;) {
        if (!wait_awake([&] {
                return stopping_.load() || generation_.load(std::memory_order_acquire) != seen;
            })) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_.load() || generation_.load() != seen; });
        }
        if (stopping_.load()) return;
        seen = generation_.load(std::memory_order_acquire);
        if (index < count_) (*job_)(index);
        if (unfinished_.fetch_sub(1) == 1) {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

}  // namespace lumq
