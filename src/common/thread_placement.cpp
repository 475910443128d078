// thread_placement: a new helper thread kept off the processors its fellows already run on.
#include "thread_placement.h"

#include <algorithm>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace lumq {

#if defined(__linux__)

namespace {

// `allowed` less `taken`; false when that leaves no processor.
bool without(const cpu_set_t& allowed, const std::vector<int>& taken, cpu_set_t& elsewhere) {
    elsewhere = allowed;
    for (const int processor : taken)
        if (processor >= 0 && processor < CPU_SETSIZE) CPU_CLR(processor, &elsewhere);
    // With every allowed processor taken, sharing one cannot be helped.
    return CPU_COUNT(&elsewhere) != 0;
}

}  // namespace

int current_processor() { return ::sched_getcpu(); }

processor_set allowed_processors() {
    processor_set set;
    CPU_ZERO(&set.processors);
    set.known = ::sched_getaffinity(0, sizeof set.processors, &set.processors) == 0;
    return set;
}

void start_elsewhere(std::thread& helper, const processor_set& allowed,
                     const std::vector<int>& taken) {
    cpu_set_t elsewhere;
    if (!allowed.known || !without(allowed.processors, taken, elsewhere)) return;
    ::pthread_setaffinity_np(helper.native_handle(), sizeof elsewhere, &elsewhere);
}

void allow_processors(const processor_set& allowed) {
    if (allowed.known) ::sched_setaffinity(0, sizeof allowed.processors, &allowed.processors);
}

void move_off_processors(const std::vector<int>& taken) {
    const int here = ::sched_getcpu();
    if (here < 0 || std::find(taken.begin(), taken.end(), here) == taken.end()) return;
    const processor_set allowed = allowed_processors();
    cpu_set_t elsewhere;
    if (!allowed.known || !without(allowed.processors, taken, elsewhere)) return;
    // Narrowing the set moves the thread at once; widening it again leaves it where it went.
    if (::sched_setaffinity(0, sizeof elsewhere, &elsewhere) != 0) return;
    allow_processors(allowed);
}

#else

int current_processor() { return -1; }

processor_set allowed_processors() { return {}; }

void start_elsewhere(std::thread&, const processor_set&, const std::vector<int>&) {}

void allow_processors(const processor_set&) {}

void move_off_processors(const std::vector<int>&) {}

#endif

}  // namespace lumq
