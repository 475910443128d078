// thread_count: LUMQ_THREADS, or the processors online that the run may use.
#include "thread_count.h"

#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <cstdlib>

#include "cpu_quota.h"

namespace lumq {

namespace {

// The count LUMQ_THREADS sets, or 0 when it sets none.
int32_t count_set_by(const char* environment_value) {
    if (environment_value == nullptr || *environment_value == '\0') return 0;
    int64_t value = 0;
    const char* cursor = environment_value;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor)
        if (value <= MAX_THREADS) value = value * 10 + (*cursor - '0');
    if (*cursor != '\0' || value < 1) return 0;
    return static_cast<int32_t>(value < MAX_THREADS ? value : MAX_THREADS);
}

int32_t default_count(long processors) {
    if (processors < 1) return 1;
    return static_cast<int32_t>(processors < MAX_DEFAULT_THREADS ? processors
                                                                 : MAX_DEFAULT_THREADS);
}

}  // namespace

int32_t choose_thread_count(const char* environment_value,
                            const std::function<long()>& processors) {
    const int32_t set = count_set_by(environment_value);
    return set != 0 ? set : default_count(processors());
}

long usable_processors() {
    long usable = ::sysconf(_SC_NPROCESSORS_ONLN);
#if defined(__linux__)
    // A run held to a few processors (taskset, a container's CPU set) that started a thread for
    // every processor online would crowd its threads onto those few, and each step waits for the
    // slowest. A machine with more processors than the set can name falls back to the online.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const long count = CPU_COUNT(&allowed);
        if (count >= 1 && (usable < 1 || count < usable)) usable = count;
    }
#endif
    // So would one given less processor time than that (a container's CPU limit).
    const long quota = cpu_quota_processors();
    if (quota >= 1 && (usable < 1 || quota < usable)) usable = quota;
    return usable;
}

int32_t run_threads::allowed() {
    if (allowed_ == 0)
        allowed_ = choose_thread_count(std::getenv("LUMQ_THREADS"), usable_processors);
    return allowed_;
}

int32_t threads_wanted(int64_t length, int32_t allowed) {
    const int64_t useful = length / TEXT_PER_THREAD;
    if (useful <= 1 || allowed <= 1) return 1;
    return useful < allowed ? static_cast<int32_t>(useful) : allowed;
}

}  // namespace lumq
