// Moving a new thread off the processors its fellows use: it may run anywhere it could before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "thread_placement.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace lumq {

namespace {

#if defined(__linux__)
// The processors the calling thread may run on.
cpu_set_t affinity_of_this_thread() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    EXPECT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    return allowed;
}

// On a thread of its own, so the test's own thread is never moved: moves it off the processors
// `pick` names (given the allowed set and the thread's processor) and checks that it may then
// run wherever it could before.
template <typename Pick>
void expect_allowed_set_kept(Pick pick) {
    std::thread([&] {
        const cpu_set_t before = affinity_of_this_thread();
        move_off_processors(pick(before, current_processor()));
        const cpu_set_t after = affinity_of_this_thread();
        EXPECT_TRUE(CPU_EQUAL(&before, &after));
    }).join();
}
#endif

TEST(PlacementOnThreads, LeavesTheThreadFreeToRunWhereItCouldBefore) {
#if defined(__linux__)
    const struct {
        const char* name;
        bool here_taken;  // whether the thread's own processor is among the taken
    } cases[] = {{"its processor taken", true}, {"only others taken", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the processor cannot be known (-1), nothing is moved either way.
        expect_allowed_set_kept([&](const cpu_set_t&, int here) {
            std::vector<int> taken;
            if (c.here_taken) taken.push_back(here);
            for (int processor = 0; processor < 4; ++processor)
                if (processor != here) taken.push_back(processor);
            return taken;
        });
    }
#else
    GTEST_SKIP() << "threads are not placed on this system";
#endif
}

TEST(PlacementOnThreads, EveryAllowedProcessorTakenLeavesTheThreadAlone) {
#if defined(__linux__)
    expect_allowed_set_kept([](const cpu_set_t& allowed, int) {
        std::vector<int> taken;
        for (int processor = 0; processor < CPU_SETSIZE; ++processor)
            if (CPU_ISSET(processor, &allowed)) taken.push_back(processor);
        return taken;
    });
#else
    GTEST_SKIP() << "threads are not placed on this system";
#endif
}

TEST(PlacementOnThreads, AHelperStartedElsewhereIsFreedAgain) {
#if defined(__linux__)
    const processor_set allowed = allowed_processors();
    ASSERT_TRUE(allowed.known);
    const int here = current_processor();
    std::atomic<bool> placed{false};
    cpu_set_t kept_off, freed;
    std::thread helper([&] {
        while (!placed.load()) std::this_thread::yield();
        kept_off = affinity_of_this_thread();
        allow_processors(allowed);
        freed = affinity_of_this_thread();
    });
    start_elsewhere(helper, allowed, {here});
    placed.store(true);
    helper.join();
    // Kept off this thread's processor while another is allowed; then as free as before.
    if (here >= 0 && CPU_COUNT(&allowed.processors) > 1) {
        EXPECT_FALSE(CPU_ISSET(here, &kept_off));
    }
    EXPECT_TRUE(CPU_EQUAL(&freed, &allowed.processors));
#else
    GTEST_SKIP() << "threads are not placed on this system";
#endif
}

}  // namespace

}  // namespace lumq
