// thread_start: files side by side when an allocation of the main thread fails, at every point
// from the plan to the last file in place: the run ends through its failure (or completes),
// never by std::terminate. The binary has an operator new of its own, which fails the chosen
// allocation of the thread that armed it and passes every other one through; each point runs
// in a child process, so a run that aborts shows as a death by SIGABRT.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "file_batch.h"
#include "lumq/lumq.hpp"

namespace {

// Allocations of the armed thread still to pass before one fails; negative when not armed.
thread_local long passes_left = -1;
// Allocations the armed thread made, counted while armed.
thread_local long counted = 0;

void* allocate(size_t size) {
    if (passes_left >= 0) {
        ++counted;
        if (passes_left-- == 0) throw std::bad_alloc();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace lumq {

namespace {

// Runs the two files side by side on four threads with allocation `point` of this thread
// failing (-1: none), in a child; its exit status, or 128 + the signal that ended it, and in
// `allocations` how many this thread made while armed.
int run_with_failing_allocation(const std::filesystem::path& dir, long point, long* allocations) {
    int counts[2];
    if (::pipe(counts) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(counts[0]);
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        char a[] = "a.txt", b[] = "b.txt", c[] = "c.txt";
        char* const names[] = {a, b, c};
        settings options;
        options.quiet = true;
        counters totals;
        int status = 0;
        passes_left = point < 0 ? LONG_MAX : point;
        counted = 0;
        try {
            status = compress_side_by_side(names, 3, options, false, totals, 4) ? 0 : 3;
        } catch (const failure&) {
            status = 1;
        } catch (const std::bad_alloc&) {
            status = 2;  // the command's main reports it as "out of memory"
        }
        const long made = counted;
        passes_left = -1;
        if (::write(counts[1], &made, sizeof made) != sizeof made) status = 121;
        ::_exit(status);
    }
    ::close(counts[1]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    if (allocations != nullptr && ::read(counts[0], allocations, sizeof *allocations) !=
                                      static_cast<ssize_t>(sizeof *allocations))
        *allocations = 0;
    ::close(counts[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ThreadStart, AFailingAllocationEndsTheRunThroughItsFailure) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lumq-alloc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        std::ofstream(dir / name) << "the cat sat on the mat and the dog sat on the cat\n";
    long allocations = 0;
    ASSERT_EQ(run_with_failing_allocation(dir, -1, &allocations), 0);
    ASSERT_GT(allocations, 0);
    for (long point = 0; point < allocations; ++point) {
        SCOPED_TRACE("allocation " + std::to_string(point) + " of " + std::to_string(allocations));
        const int status = run_with_failing_allocation(dir, point, nullptr);
        EXPECT_TRUE(status == 0 || status == 1 || status == 2) << "status " << status;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace lumq
