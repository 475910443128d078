// work_pool: a fixed set of threads woken once per pass and waited for.
//
// A step's pass takes a fraction of a millisecond, about what waking a sleeping thread can
// cost, so each side first waits a while for the other, polling one atomic, and only then
// sleeps on a condition variable: the work between two passes is mostly shorter than that
// wait, so a pass usually starts and ends without a system call. Jobs are taken from a
// shared counter, so a thread that finishes early (its stretch was easier, or its core was
// lent to another process) takes the next job instead of waiting.
#include "work_pool.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <new>
#include <system_error>

#include "thread_placement.h"

namespace lumq {

namespace {

// A wait first keeps its core, then offers it to others between polls, then sleeps. The work
// between two steps' passes mostly ends within the first stretch; offering the core at once
// would often hand it to another process for a whole time slice just before the pass starts.
constexpr std::chrono::microseconds KEEP_CORE{250};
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
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int poll = 0; poll < POLLS_PER_CLOCK; ++poll) {
            if (ready()) return true;
            relax();
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= AWAKE_WAIT) return ready();
        if (waited >= KEEP_CORE) std::this_thread::yield();
    }
}

// The word holds the round, the run's job count and the next job to take.
constexpr int INDEX_BITS = 20;
constexpr int MAX_JOBS = work_pool::MAX_JOBS;
static_assert(MAX_JOBS == (1 << INDEX_BITS) - 1);
constexpr uint64_t INDEX_MASK = MAX_JOBS;
constexpr uint32_t ROUND_MASK = (uint32_t{1} << (64 - 2 * INDEX_BITS)) - 1;

uint32_t round_of(uint64_t next) { return static_cast<uint32_t>(next >> (2 * INDEX_BITS)); }
int jobs_of(uint64_t next) { return static_cast<int>((next >> INDEX_BITS) & INDEX_MASK); }
int index_of(uint64_t next) { return static_cast<int>(next & INDEX_MASK); }
uint64_t round_word(uint32_t round, int jobs) {
    return (uint64_t{round} << (2 * INDEX_BITS)) | (static_cast<uint64_t>(jobs) << INDEX_BITS);
}

}  // namespace

work_pool::~work_pool() {
    wait();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void work_pool::take_jobs(uint32_t round, int thread) {
    uint64_t next = next_.load(std::memory_order_acquire);
    for (;;) {
        if (round_of(next) != round) return;
        // The job count is read from the word itself: one read apart from it could already be
        // the next run's while the word still shows this one's last job taken.
        const int index = index_of(next);
        const int jobs = jobs_of(next);
        if (index >= jobs) return;
        // On failure `next` is reloaded, and the loop looks again.
        if (!next_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire))
            continue;
        // The job is not done, so the run and its function are still this round's.
        (*job_.load(std::memory_order_relaxed))(index, thread);
        if (done_jobs_.fetch_add(1, std::memory_order_acq_rel) + 1 == jobs) {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
        next = next_.load(std::memory_order_acquire);
    }
}

void work_pool::run(int jobs, int threads, const job_function& job) {
    if (threads > jobs) threads = jobs;
    if (threads <= 1) {
        for (int index = 0; index < jobs; ++index) job(index, 0);
        return;
    }
    if (jobs <= MAX_JOBS) {
        run_round(jobs, threads, job);
        return;
    }
    // More jobs than the word can count run as several runs.
    for (int first = 0; first < jobs; first += MAX_JOBS)
        run_round(std::min(MAX_JOBS, jobs - first), threads,
                  [&](int index, int thread) { job(first + index, thread); });
}

uint32_t work_pool::start_round(int jobs, int helpers, const job_function& job) {
    const uint32_t round = add_helpers(helpers);
    publish(round, jobs, helpers, job);
    return round;
}

uint32_t work_pool::add_helpers(int helpers) {
    // The round is kept in fewer bits than its type: it wraps within them.
    const uint32_t round = (round_of(next_.load()) + 1) & ROUND_MASK;
    if (static_cast<int>(threads_.size()) >= helpers) return round;
    if (threads_.empty()) allowed_ = allowed_processors();
    note_processor();
    while (static_cast<int>(threads_.size()) < helpers) {
        const int index = static_cast<int>(threads_.size()) + 1;
        try {
            // Seeing the round before this one, the new thread takes part in this one.
            const uint32_t before = (round - 1) & ROUND_MASK;
            threads_.emplace_back([this, index, before] { serve(index, before); });
        } catch (const std::system_error&) {
            // No thread may start (a process limit, say): fewer threads take the jobs.
            break;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        start_elsewhere(threads_.back(), allowed_, processors_);
    }
    return round;
}

void work_pool::publish(uint32_t round, int jobs, int helpers, const job_function& job) {
    job_.store(&job, std::memory_order_relaxed);
    threads_wanted_.store(helpers + 1, std::memory_order_relaxed);
    done_jobs_.store(0, std::memory_order_relaxed);
    {
        // Under the lock, so a thread about to sleep sees the new round or the notice.
        const std::lock_guard<std::mutex> lock(mutex_);
        next_.store(round_word(round, jobs), std::memory_order_release);
    }
    wake_.notify_all();
}

void work_pool::wait_round(int jobs) {
    const auto all_done = [&] { return done_jobs_.load(std::memory_order_acquire) == jobs; };
    if (!wait_awake(all_done)) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, all_done);
    }
}

void work_pool::run_round(int jobs, int threads, const job_function& job) {
    const uint32_t round = start_round(jobs, threads - 1, job);
    take_jobs(round, 0);
    wait_round(jobs);
}

int work_pool::start(int jobs, int threads, const job_function& job) {
    assert(started_jobs_ == 0 && jobs <= MAX_JOBS);
    if (threads > jobs) threads = jobs;
    if (threads < 1) return 0;
    const uint32_t round = add_helpers(threads);
    const int helpers = std::min(threads, static_cast<int>(threads_.size()));
    // With no thread to take them, the jobs are not started at all.
    if (helpers == 0) return 0;
    publish(round, jobs, threads, job);
    started_jobs_ = jobs;
    return helpers;
}

void work_pool::wait() {
    if (started_jobs_ == 0) return;
    wait_round(started_jobs_);
    started_jobs_ = 0;
}

void work_pool::note_processor() {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
        processors_.push_back(current_processor());
    } catch (const std::bad_alloc&) {
        // Only a later helper's choice of processor is the poorer for it.
    }
}

void work_pool::settle() {
    // Each helper runs on a processor of its own where it can: it polls between jobs, so one
    // sharing a processor would keep it from the thread it shares with until the file is done.
    // Its maker kept it off the processors noted then; free to run anywhere again, it moves off
    // those of the helpers that began since.
    allow_processors(allowed_);
    try {
        std::vector<int> taken;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            taken = processors_;
        }
        move_off_processors(taken);
    } catch (const std::bad_alloc&) {
        // Without room for the list the helper stays where it started.
    }
    note_processor();
}

void work_pool::serve(int index, uint32_t seen) {
    const auto moved_on = [&] {
        return stopping_.load() || round_of(next_.load(std::memory_order_acquire)) != seen;
    };
    // The first round's jobs come first: a pass that runs once (an expansion) would otherwise
    // wait for the system calls that place the helper.
    bool settled = false;
    for (;;) {
        if (!wait_awake(moved_on)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, moved_on);
        }
        if (stopping_.load()) return;
        seen = round_of(next_.load(std::memory_order_acquire));
        if (index < threads_wanted_.load(std::memory_order_relaxed)) take_jobs(seen, index);
        if (!settled) {
            settle();
            settled = true;
        }
    }
}

}  // namespace lumq
