// step_workers: a fixed set of threads woken once per step and waited for.
//
// A step's pass takes a fraction of a millisecond, about what waking a sleeping thread can
// cost, so each side first waits a while for the other on its core, polling one atomic, and
// only then sleeps on a condition variable: the work between two passes is mostly shorter than
// that wait, so a pass usually starts and ends without a system call. Jobs are taken from a
// shared counter, so a thread that finishes early (its stretch was easier, or its core was
// lent to another process) takes the next job instead of waiting.
#include "step_workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace lumq {

namespace {

constexpr std::chrono::microseconds AWAKE_WAIT{1000};
constexpr int POLLS_PER_CLOCK = 64;

// Tells the core this is a wait loop: it saves power and lets a sibling thread run.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls until `ready` holds or the wait is over; true when it holds.
template <typename Ready>
bool wait_awake(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + AWAKE_WAIT;
    for (;;) {
        for (int poll = 0; poll < POLLS_PER_CLOCK; ++poll) {
            if (ready()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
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

void step_workers::take_jobs(int thread) {
    for (int index = next_job_.fetch_add(1, std::memory_order_relaxed); index < jobs_;
         index = next_job_.fetch_add(1, std::memory_order_relaxed))
        (*job_)(index, thread);
}

void step_workers::run(int jobs, int threads, const job_function& job) {
    if (threads > jobs) threads = jobs;
    if (threads <= 1) {
        for (int index = 0; index < jobs; ++index) job(index, 0);
        return;
    }
    while (static_cast<int>(threads_.size()) < threads - 1) {
        const int index = static_cast<int>(threads_.size()) + 1;
        const uint64_t before = generation_.load();  // so the new thread takes part in this run
        try {
            threads_.emplace_back([this, index, before] { serve(index, before); });
        } catch (const std::system_error&) {
            // No thread may start (a process limit, say): fewer threads take the jobs.
            break;
        }
    }
    job_ = &job;
    jobs_ = jobs;
    helpers_ = std::min(threads - 1, static_cast<int>(threads_.size()));
    next_job_.store(0, std::memory_order_relaxed);
    unfinished_.store(static_cast<int>(threads_.size()));
    {
        // Under the lock, so a thread about to sleep sees the new generation or the notice.
        const std::lock_guard<std::mutex> lock(mutex_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    take_jobs(0);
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
        if (index <= helpers_) take_jobs(index);
        if (unfinished_.fetch_sub(1) == 1) {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

}  // namespace lumq
