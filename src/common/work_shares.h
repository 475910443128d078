// work_shares: how a pass over a length of text is cut into stretches for the pool's threads.
//
// Every parallel pass over a text asks here how many threads it is worth and where its stretches
// begin; the figures that decide it are the pass's own limits, which a test may shrink so that
// a text of a few kilobytes is cut where the test expects.
#pragma once
#include <cstddef>
#include <vector>

#include "thread_limit.h"

namespace lumq {

struct stretch {
    size_t begin = 0;
    size_t length = 0;
};

struct share_limits {
    // A thread more for each this many bytes: below it, waking the thread costs more than the
    // share of the pass it would take.
    size_t per_thread = 1;
    // Whether a part of `per_thread` begun counts as a thread's worth, not only a whole one.
    bool per_thread_begun = false;
    // No stretch shorter than this.
    size_t least_stretch = 1;
    // A few stretches a thread, taken as threads come free, so that one slowed by its text or by
    // another process on its core leaves its later stretches to the others.
    int stretches_per_thread = 1;
    // Where each thread's share is at least `long_share` bytes (0: never), this many stretches a
    // thread instead: the last stretch of a long share, which the others may end up waiting
    // for, is then shorter, and beside so long a stretch its own fixed cost is small.
    size_t long_share = 0;
    int long_stretches_per_thread = 1;
    // The threads the pass can use at most, whatever is allowed (each may hold a table of its
    // own).
    int most_threads = MAX_THREADS;
    // Within each thread's share, each stretch half as long as the one before while that leaves
    // the rest `least_stretch` each, so that a thread's last stretch is short and the threads
    // that help it at the end take short ones; else equal stretches.
    bool halving = false;
};

// How many threads and stretches a pass over `length` bytes takes with up to `allowed` threads:
// at least one of each, one stretch on one thread unless the length is worth more.
struct share_count {
    int threads = 1;
    int stretches = 1;
};
share_count plan_shares(size_t length, int allowed, const share_limits& limits);

// The stretches of plan_shares, in order, covering [0, length): the text of thread t's share is
// stretches [stretches * t / threads, stretches * (t + 1) / threads).
struct work_shares {
    int threads = 1;
    std::vector<stretch> stretches;
};
work_shares share_out(size_t length, int allowed, const share_limits& limits);

}  // namespace lumq
