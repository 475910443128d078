// thread_count: how many threads a run may use.
#pragma once
#include <cstdint>

#include "thread_limit.h"

namespace lumq {

constexpr int32_t MAX_DEFAULT_THREADS = 16;  // more rarely pays on texts of this size

// LUMQ_THREADS when it holds a whole number from 1 up (above MAX_THREADS counts as MAX_THREADS);
// anything else (unset, empty, 0, a sign, other characters) is passed over for the default: the
// processors the run may use, at most MAX_DEFAULT_THREADS. `environment_value` may be null.
int32_t choose_thread_count(const char* environment_value, long processors);

// The processors online that this process may run on (its affinity, where the system has one),
// and no more than the processor time its control group grants (cpu_quota.h).
long usable_processors();

// The same for this process, from its environment and the processors it may use now.
int32_t run_thread_count();

// Text a thread's share of a step must have for the split to pay: below it, starting and
// joining threads costs more than the pass they would share.
constexpr int32_t TEXT_PER_THREAD = 256 * 1024;

// The threads one text's steps may use: `allowed` at most, one per TEXT_PER_THREAD bytes, and
// always one.
int32_t threads_for_text(int32_t length, int32_t allowed);

}  // namespace lumq
