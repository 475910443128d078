// thread_placement: a new helper thread moved off the processors its fellows already run on.
#pragma once
#include <vector>

namespace lumq {

// The processor the calling thread runs on, or -1 where that cannot be known.
int current_processor();

// When the calling thread runs on one of `taken`, moves it to another processor it may run on,
// and leaves it free to run anywhere again after; does nothing where threads cannot be placed.
//
// A helper that polls for its next job seldom sleeps, and a thread is put on an idle processor
// mostly when it wakes; one that starts on a processor another thread of the run already uses
// (the scheduler does that now and then) would share it for the whole run, each of the two
// running half the time while other processors idle.
void move_off_processors(const std::vector<int>& taken);

}  // namespace lumq
