// pass_tallies: the threads' tallies of the step's pass on threads, kept from step to step.
#pragma once
#include <cstdint>
#include <vector>

#include "pair_pass.h"

namespace lumq {

// On lines of its own: the threads write theirs at once. `step` names the step whose pass it
// holds: a thread clears its tally at the first stretch it takes in a step, so that the lines
// stay in that thread's cache instead of being cleared by the calling thread and fetched back,
// and a thread that took no stretch leaves nothing to add up.
struct alignas(64) thread_tally {
    pass_tally tally;
    uint64_t step = 0;
};

struct pass_tallies {
    uint64_t step = 0;  // the latest pass on threads; 0 names none
    std::vector<thread_tally> threads;
};

}  // namespace lumq
