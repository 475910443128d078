// thread_placement: a new helper thread moved off the processors its fellows already run on.
#include "thread_placement.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace lumq {

#if defined(__linux__)

int current_processor() { return ::sched_getcpu(); }

void move_off_processors(const std::vector<int>& taken) {
    const int here = ::sched_getcpu();
    if (here < 0 || std::find(taken.begin(), taken.end(), here) == taken.end()) return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t elsewhere = allowed;
    for (const int processor : taken)
        if (processor >= 0 && processor < CPU_SETSIZE) CPU_CLR(processor, &elsewhere);
    // With every allowed processor taken, sharing one cannot be helped.
    if (CPU_COUNT(&elsewhere) == 0) return;
    // Narrowing the set moves the thread at once; widening it again leaves it where it went.
    if (::sched_setaffinity(0, sizeof elsewhere, &elsewhere) != 0) return;
    ::sched_setaffinity(0, sizeof allowed, &allowed);
}

#else

int current_processor() { return -1; }

void move_off_processors(const std::vector<int>&) {}

#endif

}  // namespace lumq
