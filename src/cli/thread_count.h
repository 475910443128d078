// thread_count: how many threads a run may use, and how many a text wants.
#pragma once
#include <cstdint>
#include <functional>

#include "thread_limit.h"

namespace lumq {

constexpr int32_t MAX_DEFAULT_THREADS = 16;  // more rarely pays on texts of this size

// Three counts go by different names: MAX_THREADS, the most any run or pass uses; the threads a
// run is allowed (LUMQ_THREADS, else the processors it may use); and the threads a text wants,
// no more than allowed and fewer for a short text.

// The threads a run is allowed: LUMQ_THREADS when it holds a whole number from 1 up (above
// MAX_THREADS counts as MAX_THREADS); anything else (unset, empty, 0, a sign, other characters)
// is passed over for the default, the processors the run may use as `processors` tells them, at
// most MAX_DEFAULT_THREADS. `processors` is called only for the default, since looking the
// processors up costs a short run a share of its time. `environment_value` may be null.
int32_t choose_thread_count(const char* environment_value, const std::function<long()>& processors);

// The processors online that this process may run on (its affinity, where the system has one),
// and no more than the processor time its control group grants (cpu_quota.h).
long usable_processors();

// Text a thread's share of a step must have for the split to pay: below it, starting and
// joining threads costs more than the pass they would share.
constexpr int32_t TEXT_PER_THREAD = 256 * 1024;

// The threads a text of `length` bytes wants: `allowed` at most, one per TEXT_PER_THREAD bytes,
// and always one.
int32_t threads_wanted(int64_t length, int32_t allowed);

// A run's allowed threads, decided once: from this process's environment and processors
// (choose_thread_count) the first time a text long enough to share asks, then kept for the
// run's later files; or set at the start (a file batch gives each file a part of its own).
class run_threads {
public:
    run_threads() = default;
    explicit run_threads(int32_t allowed) : allowed_(allowed) {}

    int32_t allowed();
    // threads_wanted for a text of `length`, asking nothing of the system for one too short to
    // share out.
    int32_t wanted_for(int64_t length) {
        return length < 2 * int64_t{TEXT_PER_THREAD} ? 1 : threads_wanted(length, allowed());
    }

private:
    int32_t allowed_ = 0;  // 0 until decided
};

}  // namespace lumq
