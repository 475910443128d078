// multi_file: several files on one command line compressed side by side give exactly what one
// at a time gives: the same standard output (run totals in each summary), the same files, the
// same end at a failure, and a later name that reaches an earlier output reads the new one.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "thread_count.h"

namespace lumq {

namespace {

const std::string ABANDONED = "lumq abandoned: ";
const std::string EARLIER_OUTPUT = plain_header() + "an earlier output\n";
const int THREAD_COUNTS[] = {2, 3, 8};

// Words from a small vocabulary, so that each file compresses for a good many steps.
std::string words_text(uint32_t seed, size_t size) {
    static const char* const WORDS[] = {"the",   "cat",    "sat",  "on",    "mat", "and",
                                        "a",     "dog",    "ran",  "after", "it",  "--",
                                        "house", "garden", "went", "home",  "at",  "night"};
    std::string text;
    uint32_t state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += WORDS[(state >> 16) % (sizeof WORDS / sizeof WORDS[0])];
        text += (state >> 8) % 9 == 0 ? "\n" : (state >> 8) % 31 == 0 ? "\r\n\n" : " ";
    }
    return text;
}

// Files of different sizes, so they finish out of order when run side by side.
void write_inputs(const scratch_directory& dir, int count) {
    static const size_t SIZES[] = {120000, 300, 0, 45000, 9000, 200000, 1, 30000};
    for (int i = 0; i < count; ++i)
        dir.write(std::string("f").append(std::to_string(i)).append(".txt"),
                  words_text(7 + static_cast<uint32_t>(i), SIZES[i % 8]));
}

// Every file of the directory with its bytes, as one string to compare.
std::string contents(const scratch_directory& dir) {
    std::string all;
    const std::string listing = dir.listing();
    for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string name = listing.substr(start, end - start);
        all += "== " + name + "\n" + dir.read(name);
    }
    return all;
}

struct run_outcome {
    cli_result result;
    std::string files;
};

run_outcome run_with_threads(const scratch_directory& dir, int threads, const std::string& words) {
    return {dir.run("LUMQ_THREADS=" + std::to_string(threads) + " $LUMQ " + words), contents(dir)};
}

void expect_same(const run_outcome& one_at_a_time, const run_outcome& side_by_side) {
    EXPECT_EQ(side_by_side.result.out, one_at_a_time.result.out);
    EXPECT_EQ(side_by_side.result.err, one_at_a_time.result.err);
    EXPECT_EQ(side_by_side.result.status, one_at_a_time.result.status);
    EXPECT_TRUE(side_by_side.files == one_at_a_time.files) << "the files differ";
}

TEST(SideBySideOnThreads, PrintsAndWritesWhatOneAtATimeDoes) {
    const char* const option_sets[] = {"", "-q", "-n -r -t", "-c -l 60"};
    for (const char* options : option_sets) {
        SCOPED_TRACE(std::string("options: ") + options);
        const std::string words = std::string(options) + " f0.txt f1.txt f2.txt f3.txt f4.txt " +
                                  "f5.txt f6.txt f7.txt f8.txt f9.txt";
        scratch_directory dir;
        write_inputs(dir, 10);
        const run_outcome one = run_with_threads(dir, 1, words);
        ASSERT_EQ(one.result.status, 0) << one.result.err;
        for (const int threads : THREAD_COUNTS) {
            SCOPED_TRACE("LUMQ_THREADS=" + std::to_string(threads));
            dir.run("rm -f *.lmq");
            expect_same(one, run_with_threads(dir, threads, words));
        }
    }
}

// A failure ends the run there: the files before it are in place, its message is printed as
// one at a time prints it, nothing after it takes its name and no temporary file is left.
TEST(SideBySideOnThreads, StopsAtAFailureAsOneAtATimeDoes) {
    const struct {
        const char* name;
        const char* setup;
        std::string err;
    } cases[] = {
        {"a missing input", "rm f3.txt", ABANDONED + "could not open input file\n"},
        {"an input holding a NUL byte", "printf 'a\\0b' > f3.txt",
         ABANDONED + "input file holds a NUL byte\n"},
        {"a name too short", "mv f3.txt ab", ABANDONED + "input file name too short\n"},
        {"an output that would replace its input", "ln -f f3.txt f3.lmq",
         ABANDONED + "output file would overwrite input file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string third = std::string(c.setup).rfind("mv", 0) == 0 ? "ab" : "f3.txt";
        const std::string words = "f0.txt f1.txt f2.txt " + third + " f4.txt f5.txt f6.txt";
        scratch_directory dir;
        write_inputs(dir, 7);
        dir.write("f5.lmq", EARLIER_OUTPUT);
        ASSERT_EQ(dir.run(c.setup).status, 0);
        const run_outcome one = run_with_threads(dir, 1, words);
        EXPECT_EQ(one.result.err, c.err);
        EXPECT_EQ(one.result.status, 255);
        EXPECT_TRUE(dir.exists("f2.lmq") && !dir.exists("f4.lmq") && !dir.exists("f6.lmq"));
        EXPECT_EQ(dir.read("f5.lmq"), EARLIER_OUTPUT);
        for (const int threads : THREAD_COUNTS) {
            SCOPED_TRACE("LUMQ_THREADS=" + std::to_string(threads));
            dir.run("rm -f f0.lmq f1.lmq f2.lmq");
            dir.write("f5.lmq", EARLIER_OUTPUT);
            expect_same(one, run_with_threads(dir, threads, words));
        }
    }
}

// After a failure no worker takes a later file: a FIFO that nobody writes to would hold the run
// for ever in its open. The run ends at once with the first failure (the timeout only bounds a
// run that hangs).
TEST(SideBySideOnThreads, NoLaterFileStartsAfterAFailure) {
    scratch_directory dir;
    ASSERT_EQ(dir.run("mkfifo f.txt").status, 0);
    for (const int threads : THREAD_COUNTS) {
        SCOPED_TRACE("LUMQ_THREADS=" + std::to_string(threads));
        const cli_result result = dir.run("LUMQ_THREADS=" + std::to_string(threads) +
                                          " timeout 30 $LUMQ -q missing.txt f.txt");
        EXPECT_EQ(result.out, "processing missing.txt to missing.lmq...\n");
        EXPECT_EQ(result.err, ABANDONED + "could not open input file\n");
        EXPECT_EQ(result.status, 255);
    }
}

// Two inputs of one run with the same output: the first output is made, then the second is
// refused and nothing after it runs; the same whatever the thread count.
TEST(SideBySideOnThreads, TwoInputsWithOneOutputEndTheRunAtTheSecond) {
    const char* const word_sets[] = {"f0.txt f0.tex f1.txt", "f1.txt f0.txt ./f0.txt",
                                     "f0.txt here/f0.txt f1.txt"};
    for (const char* words : word_sets) {
        SCOPED_TRACE(words);
        scratch_directory dir;
        write_inputs(dir, 3);
        ASSERT_EQ(dir.run("cp f2.txt f0.tex && ln -s . here").status, 0);
        const run_outcome one = run_with_threads(dir, 1, words);
        EXPECT_EQ(one.result.err,
                  ABANDONED + "output file would overwrite an output of this run\n");
        EXPECT_EQ(one.result.status, 255);
        scratch_directory alone;
        alone.write("f0.txt", dir.read("f0.txt"));
        ASSERT_EQ(alone.run("$LUMQ -q f0.txt").status, 0);
        EXPECT_TRUE(dir.read("f0.lmq") == alone.read("f0.lmq")) << "the first output is lost";
        for (const int threads : THREAD_COUNTS) {
            SCOPED_TRACE("LUMQ_THREADS=" + std::to_string(threads));
            dir.run("rm -f *.lmq");
            expect_same(one, run_with_threads(dir, threads, words));
        }
    }
}

// A later argument that reaches an earlier argument's output reads it as one at a time does:
// through a symbolic link the new output, through a hard link the file it linked.
TEST(SideBySideOnThreads, ALaterNameReachingAnEarlierOutputReadsWhatOneAtATimeReads) {
    const struct {
        const char* name;
        const char* setup;
        const char* words;
    } cases[] = {
        {"a symbolic link to an output not made yet", "ln -s f0.lmq link.txt",
         "f0.txt f1.txt link.txt f2.txt"},
        {"a symbolic link to an output made before", "cp f1.txt f0.lmq && ln -s f0.lmq link.txt",
         "f0.txt f1.txt link.txt f2.txt"},
        {"a hard link to an output made before", "cp f1.txt f0.lmq && ln f0.lmq link.txt",
         "f0.txt f1.txt link.txt f2.txt"},
        {"a directory link on the way", "ln -s . here && ln -s f0.lmq link.txt",
         "f0.txt f1.txt here/link.txt f2.txt"},
        // Renaming over the link makes a file of it: the later name no longer reaches a
        // directory, and fails as it does one at a time.
        {"an output that is a link to a directory on a later name's way",
         "mkdir dir.d && cp f2.txt dir.d/x.txt && ln -s dir.d f1.lmq",
         "f0.txt f1.txt f1.lmq/x.txt f2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir;
        write_inputs(dir, 3);
        ASSERT_EQ(dir.run(c.setup).status, 0);
        const std::string setup_state = contents(dir);
        const run_outcome one = run_with_threads(dir, 1, std::string("-q ") + c.words);
        for (const int threads : THREAD_COUNTS) {
            SCOPED_TRACE("LUMQ_THREADS=" + std::to_string(threads));
            scratch_directory again;
            write_inputs(again, 3);
            ASSERT_EQ(again.run(c.setup).status, 0);
            ASSERT_TRUE(contents(again) == setup_state);
            expect_same(one, run_with_threads(again, threads, std::string("-q ") + c.words));
        }
    }
}

// Files side by side hold descriptors, memory and disk space at once: under a limit that one at
// a time keeps within, the run gives what one at a time gives. Each limit holds in the shell
// the run starts in, never in the test.
void expect_same_under(const std::string& limit, const std::string& words, int count) {
    SCOPED_TRACE(limit);
    scratch_directory dir;
    write_inputs(dir, count);
    const run_outcome one = {dir.run(limit + " && LUMQ_THREADS=1 $LUMQ " + words), contents(dir)};
    dir.run("rm -f *.lmq");
    expect_same(one, {dir.run(limit + " && LUMQ_THREADS=16 $LUMQ " + words), contents(dir)});
}

std::string file_names(int count) {
    std::string words = "-q";
    for (int i = 0; i < count; ++i) words += " f" + std::to_string(i) + ".txt";
    return words;
}

// One at a time needs a descriptor or two beside the standard ones: files waiting their turn
// must not take more than the limit leaves.
TEST(SideBySideOnThreads, KeepsWithinTheDescriptorLimit) {
#ifdef LUMQ_TESTS_SANITIZED
    GTEST_SKIP() << "the sanitizers' checks open descriptors of their own";
#endif
    for (const int limit : {5, 8, 16, 40}) {
        expect_same_under("ulimit -n " + std::to_string(limit), file_names(40), 40);
    }
}

TEST(SideBySideOnThreads, KeepsWithinAMemoryLimit) {
#ifdef LUMQ_TESTS_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than ulimit -v allows";
#else
    for (int megabytes = 12; megabytes <= 60; megabytes += 6) {
        expect_same_under("ulimit -v " + std::to_string(megabytes * 1024), file_names(12), 12);
    }
#endif
}

// A disk that fills up: the files side by side take space at once, and an earlier file's
// output must not fail where one at a time has the room for it. The run ends at the file one
// at a time ends at, with the same files in place.
TEST(SideBySideOnThreads, EndsAtTheFileOneAtATimeEndsAtWhenTheDiskFills) {
    scratch_directory probe;
    if (::geteuid() != 0 || probe.run("mkdir m && mount -t tmpfs -o size=64k tmpfs m").status != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    probe.run("umount m");
    const size_t page = 4096;
    const auto pages = [&](size_t bytes) { return (bytes + page - 1) / page; };
    size_t input_pages = 0;
    size_t output_pages = 0;
    {
        scratch_directory sizes;
        for (uint32_t i = 0; i < 6; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            sizes.write(name, words_text(100 + i, 120000));
            input_pages += pages(sizes.read(name).size());
        }
        ASSERT_EQ(sizes.run("$LUMQ -q f0.txt f1.txt f2.txt f3.txt f4.txt f5.txt").status, 0);
        for (int i = 0; i < 6; ++i)
            output_pages =
                std::max(output_pages, pages(sizes.read("f" + std::to_string(i) + ".lmq").size()));
    }
    // Room for the inputs and three and a half outputs.
    const size_t kilobytes = (input_pages * page + output_pages * page * 7 / 2) / 1024;
    const std::string words = "-q f0.txt f1.txt f2.txt f3.txt f4.txt f5.txt";
    run_outcome outcomes[2];
    for (const int threads : {1, 16}) {
        SCOPED_TRACE("LUMQ_THREADS=" + std::to_string(threads));
        scratch_directory dir;
        ASSERT_EQ(
            dir.run("mkdir m && mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs m")
                .status,
            0);
        for (uint32_t i = 0; i < 6; ++i)
            dir.write("m/f" + std::to_string(i) + ".txt", words_text(100 + i, 120000));
        const cli_result result =
            dir.run("cd m && LUMQ_THREADS=" + std::to_string(threads) + " $LUMQ " + words);
        outcomes[threads == 1 ? 0 : 1] = {result, dir.run("cd m && ls && cat *.lmq").out};
        dir.run("umount m");
    }
    EXPECT_EQ(outcomes[0].result.err, ABANDONED + "could not write output file\n");
    EXPECT_EQ(outcomes[0].result.status, 255);
    EXPECT_NE(outcomes[0].files.find("f2.lmq"), std::string::npos);
    expect_same(outcomes[0], outcomes[1]);
}

// Where not one more thread may start (a process limit of one for the user), the files are
// compressed one at a time rather than the run ending.
// A command prefix that runs as nobody under a process limit of one, so not one more thread may
// start; empty where that cannot be arranged (not root, no setpriv or prlimit, or a build nobody
// may not run, as under root's home).
std::string under_process_limit(const scratch_directory& dir) {
    const std::string as_nobody =
        "setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=1:1 ";
    if (::geteuid() != 0 ||
        dir.run("ASAN_OPTIONS=detect_leaks=0 " + as_nobody + "$LUMQ --version").status != 0)
        return "";
    if (dir.run("chmod 0777 .").status != 0) return "";
    return as_nobody;
}

TEST(SideBySideOnThreads, FallsBackToOneAtATimeWhenNoThreadCanStart) {
    scratch_directory dir;
    const std::string as_nobody = under_process_limit(dir);
    if (as_nobody.empty())
        GTEST_SKIP() << "needs root, setpriv and prlimit to run the command under a process limit";
    write_inputs(dir, 4);
    const std::string files = "f0.txt f1.txt f2.txt f3.txt";
    const run_outcome one = run_with_threads(dir, 1, files);
    ASSERT_EQ(one.result.status, 0) << one.result.err;
    dir.run("rm -f *.lmq");
    // The leak checker of a sanitized build needs a thread of its own, which the limit forbids.
    const run_outcome limited = {
        dir.run("ASAN_OPTIONS=detect_leaks=0 LUMQ_THREADS=4 " + as_nobody + "$LUMQ " + files),
        contents(dir)};
    expect_same(one, limited);
}

// The same limit with one file large enough for its steps to want threads: the steps' work is
// done on the threads that exist, with the same bytes.
TEST(SideBySideOnThreads, OneLargeFileRunsWhenNoStepThreadCanStart) {
    scratch_directory dir;
    const std::string as_nobody = under_process_limit(dir);
    if (as_nobody.empty())
        GTEST_SKIP() << "needs root, setpriv and prlimit to run the command under a process limit";
    dir.write("large.txt", words_text(11, 1500000));
    const run_outcome one = run_with_threads(dir, 1, "large.txt");
    ASSERT_EQ(one.result.status, 0) << one.result.err;
    dir.run("rm -f *.lmq");
    const run_outcome limited = {
        dir.run("ASAN_OPTIONS=detect_leaks=0 LUMQ_THREADS=4 " + as_nobody + "$LUMQ large.txt"),
        contents(dir)};
    expect_same(one, limited);
}

TEST(ThreadCount, ComesFromTheEnvironmentOrTheProcessors) {
    const struct {
        const char* value;  // of LUMQ_THREADS; null when unset
        long online;
        int32_t threads;
        bool looks;  // at the processors: a count set by hand spares the look
    } cases[] = {
        {nullptr, 4, 4, true},
        {nullptr, 1, 1, true},
        {nullptr, 40, 16, true},
        {nullptr, -1, 1, true},
        {"1", 8, 1, false},
        {"3", 8, 3, false},
        {"16", 2, 16, false},
        {"64", 2, 64, false},
        {"65", 2, 64, false},
        {"99999999999", 2, 64, false},
        // Not a count: the default.
        {"", 6, 6, true},
        {"0", 6, 6, true},
        {"-2", 6, 6, true},
        {"+2", 6, 6, true},
        {" 2", 6, 6, true},
        {"2 ", 6, 6, true},
        {"2x", 6, 6, true},
        {"many", 6, 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : std::string("\"") + c.value + "\"");
        bool looked = false;
        const auto processors = [&] {
            looked = true;
            return c.online;
        };
        EXPECT_EQ(choose_thread_count(c.value, processors), c.threads);
        EXPECT_EQ(looked, c.looks);
    }
}

#if defined(__linux__)
// A run held to some processors starts no more threads than it may run at once: with a thread
// per processor online they would crowd onto the few it has.
TEST(ThreadCount, DefaultsToTheProcessorsTheRunMayUse) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) allowed.push_back(cpu);
    const char* set = std::getenv("LUMQ_THREADS");
    const std::string saved = set != nullptr ? set : "";
    ::unsetenv("LUMQ_THREADS");
    for (const size_t held : {size_t{1}, size_t{2}}) {
        if (held > allowed.size()) break;
        cpu_set_t few;
        CPU_ZERO(&few);
        for (size_t k = 0; k < held; ++k) CPU_SET(allowed[k], &few);
        ASSERT_EQ(::sched_setaffinity(0, sizeof few, &few), 0);
        EXPECT_EQ(usable_processors(), static_cast<long>(held));
        EXPECT_EQ(run_threads().allowed(), static_cast<int32_t>(held));
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    if (set != nullptr) ::setenv("LUMQ_THREADS", saved.c_str(), 1);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(usable_processors(), std::min<long>(online, static_cast<long>(allowed.size())));
}
#endif

// A small text keeps to one thread: starting threads would cost more than its steps.
TEST(ThreadCount, ASmallTextKeepsToOneThread) {
    const struct {
        int32_t length;
        int32_t allowed;
        int32_t threads;
    } cases[] = {
        {0, 8, 1},
        {1024, 8, 1},
        {2 * TEXT_PER_THREAD - 1, 8, 1},
        {2 * TEXT_PER_THREAD, 8, 2},
        {5 * TEXT_PER_THREAD + 7, 8, 5},
        {100 * TEXT_PER_THREAD, 8, 8},
        {100 * TEXT_PER_THREAD, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, " + std::to_string(c.allowed) +
                     " allowed");
        EXPECT_EQ(threads_wanted(c.length, c.allowed), c.threads);
    }
}

}  // namespace

}  // namespace lumq
