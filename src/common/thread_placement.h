// thread_placement: a new helper thread kept off the processors its fellows already run on.
#pragma once
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace lumq {

// The processor the calling thread runs on, or -1 where that cannot be known.
int current_processor();

// The processors a thread may run on, as the system keeps them; not `known` where threads
// cannot be placed, and then passed over by the calls below.
struct processor_set {
#if defined(__linux__)
    cpu_set_t processors;
#endif
    bool known = false;
};

// The calling thread's.
processor_set allowed_processors();

// Keeps `helper`, just started by the calling thread, off the processors in `taken` (where
// `allowed` leaves it others), until it calls allow_processors. A new thread tends to be queued
// on the processor of the thread that starts it, and would wait there while that one works: a
// pass of two threads came out slower than one.
void start_elsewhere(std::thread& helper, const processor_set& allowed,
                     const std::vector<int>& taken);

// Lets the calling thread run on `allowed` again; it stays where it is.
void allow_processors(const processor_set& allowed);

// When the calling thread runs on one of `taken`, moves it to another processor it may run on,
// and leaves it free to run anywhere again after; does nothing where threads cannot be placed.
//
// A helper that polls for its next job seldom sleeps, and a thread is put on an idle processor
// mostly when it wakes; one that starts on a processor another thread of the run already uses
// (the scheduler does that now and then) would share it for the whole run, each of the two
// running half the time while other processors idle.
void move_off_processors(const std::vector<int>& taken);

}  // namespace lumq
