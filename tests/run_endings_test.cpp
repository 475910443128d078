// run_endings: whatever ends a run (a file-size limit, any terminating signal, SIGKILL, a
// directory that keeps every name, an output that is the input, an input over the size limit),
// nothing is left behind: no temporary file, the input and an earlier output as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/cli_runner.h"
#include "support/tracing.h"
#include "text_buffer.h"

namespace lumq {

namespace {

const std::string ABANDONED = "lumq abandoned: ";
const std::string EARLIER_OUTPUT = plain_header() + "an earlier output\n";
const std::string PROCESSING = "processing a.txt to a.lmq...\n";

// Lines of words in varied order: compression has real work on it, and its output is large.
std::string varied_text(size_t size) {
    std::string text;
    uint32_t state = 2024;
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
    while (text.size() < size) {
        for (unsigned w = 0, words = 3 + next() % 12; w < words; ++w) {
            if (w > 0) text.push_back(' ');
            for (unsigned l = 0, letters = 2 + next() % 8; l < letters; ++l)
                text.push_back(static_cast<char>('a' + next() % 26));
        }
        text.push_back('\n');
    }
    return text;
}

std::string traced(const std::string& strace_options) {
    return "env '" + traced_environment() + "' strace -o /dev/null " + strace_options + " $LUMQ ";
}

// Whether the file system of the scratch directories holds unnamed files, which lumq must then
// use for its output.
bool unnamed_files_work(const scratch_directory& dir) {
    const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Where the output is made in a run of `arguments`: the ordinal (for strace's when=) of the
// openat that makes the unnamed file, and of the first write into it.
struct output_calls {
    int unnamed_openat = 0;
    int first_write = 0;
};

output_calls find_output_calls(const scratch_directory& dir, const std::string& arguments) {
    const std::string trace = dir.path() + ".trace";
    const cli_result dry = dir.run("env '" + traced_environment() + "' strace -o '" + trace +
                                   "' -e trace=openat,write $LUMQ " + arguments);
    EXPECT_EQ(dry.status, 0) << dry.err;
    std::ifstream lines(trace);
    output_calls calls;
    int openats = 0, writes = 0;
    std::string target;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("openat(", 0) == 0) {
            ++openats;
            if (calls.unnamed_openat == 0 && line.find("O_TMPFILE") != std::string::npos &&
                line.find(" = -1") == std::string::npos) {
                calls.unnamed_openat = openats;
                target = "write(" + line.substr(line.rfind("= ") + 2) + ",";
            }
        } else if (line.rfind("write(", 0) == 0) {
            ++writes;
            if (!target.empty() && line.rfind(target, 0) == 0) {
                calls.first_write = writes;
                break;
            }
        }
    }
    std::remove(trace.c_str());
    return calls;
}

struct signal_case {
    const char* name;
    int signal_number;
};

void PrintTo(const signal_case& c, std::ostream* out) { *out << c.name; }

const signal_case TERMINATING_SIGNALS[] = {
    {"SIGQUIT", SIGQUIT},         {"SIGUSR1", SIGUSR1},   {"SIGUSR2", SIGUSR2},
    {"SIGALRM", SIGALRM},         {"SIGXCPU", SIGXCPU},   {"SIGVTALRM", SIGVTALRM},
    {"SIGPROF", SIGPROF},         {"SIGIO", SIGIO},       {"SIGPWR", SIGPWR},
    {"SIGINT", SIGINT},           {"SIGTERM", SIGTERM},   {"SIGHUP", SIGHUP},
    {"SIGRTMIN", SIGRTMIN},       {"SIGRTMAX", SIGRTMAX},
#ifdef SIGSTKFLT
    {"SIGSTKFLT", SIGSTKFLT},
#endif
    {"SIGRTMIN+5", SIGRTMIN + 5},
};

class TerminatingSignal : public ::testing::TestWithParam<signal_case> {};

// A signal ignored where the suite runs (as under nohup) is ignored in the command too, which
// rightly keeps to that: while it lives, this puts the signal at its default for the commands
// the test starts.
class default_disposition {
public:
    explicit default_disposition(int signal_number) : signal_number_(signal_number) {
        struct sigaction initial {};
        initial.sa_handler = SIG_DFL;
        sigemptyset(&initial.sa_mask);
        sigaction(signal_number_, &initial, &former_);
    }
    ~default_disposition() { sigaction(signal_number_, &former_, nullptr); }
    default_disposition(const default_disposition&) = delete;
    default_disposition& operator=(const default_disposition&) = delete;

private:
    int signal_number_;
    struct sigaction former_ {};
};

// Each signal arrives while the output is written, once where the file system offers unnamed
// files and once where it does not (the unnamed openat made to fail), so the named temporary
// file must go with the signal.
TEST_P(TerminatingSignal, EndsTheRunByItselfAndLeavesNothingBehind) {
    SKIP_WITHOUT_STRACE();
    const signal_case& c = GetParam();
    const default_disposition at_default(c.signal_number);
    const std::string input = varied_text(30000);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed output file" : "named temporary file");
        scratch_directory dir;
        dir.write("a.txt", input);
        dir.write("a.lmq", EARLIER_OUTPUT);
        if (!unnamed_files_work(dir)) GTEST_SKIP() << "no unnamed files on this file system";
        const output_calls calls = find_output_calls(dir, "-q -n a.txt");
        ASSERT_GT(calls.unnamed_openat, 0) << "the output is not made as an unnamed file";
        ASSERT_GT(calls.first_write, 0);
        dir.write("a.lmq", EARLIER_OUTPUT);
        std::string injections =
            "-e trace=openat,write -e inject=write:signal=" + std::to_string(c.signal_number) +
            ":when=" + std::to_string(calls.first_write);
        if (!unnamed)
            injections +=
                " -e inject=openat:error=EOPNOTSUPP:when=" + std::to_string(calls.unnamed_openat);
        const cli_result result = dir.run(traced(injections) + "-q -n a.txt");
        EXPECT_EQ(result.status, 128 + c.signal_number);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(dir.listing(), "a.lmq\na.txt\n");
        EXPECT_TRUE(dir.read("a.lmq") == EARLIER_OUTPUT) << "the earlier output changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Each, TerminatingSignal, ::testing::ValuesIn(TERMINATING_SIGNALS),
                         [](const auto& info) { return case_name(info.param.name); });

struct injection_case {
    const char* name;
    std::string setup;      // shell words before the traced command
    std::string injection;  // strace options
    int status;
    std::string err;  // standard error, all of it
    std::string listing;
    bool earlier_output_kept;
};

void PrintTo(const injection_case& c, std::ostream* out) { *out << c.name; }

const injection_case MOMENTS[] = {
    // The complete file gets a temporary name beside the earlier output before the rename: a
    // signal held back meanwhile must take that name away.
    {.name = "SIGQUIT as the file is linked beside the earlier output",
     .setup = "",
     .injection = "-e trace=linkat -e inject=linkat:signal=SIGQUIT:when=1",
     .status = 128 + SIGQUIT,
     .err = "",
     .listing = "a.lmq\na.txt\n",
     .earlier_output_kept = true},
    {.name = "SIGKILL while the output is written",
     .setup = "",
     .injection = "-e trace=write -e inject=write:signal=SIGKILL:when={write}",
     .status = 128 + SIGKILL,
     .err = "",
     .listing = "a.lmq\na.txt\n",
     .earlier_output_kept = true},
    // The complete file and the earlier output exchange names, then the earlier one goes: a
    // signal that comes between the two stays held, and the new output is in place when it ends
    // the run.
    {.name = "SIGTERM as the earlier output is removed",
     .setup = "",
     .injection = "-e trace=unlink -e inject=unlink:signal=SIGTERM:when=1",
     .status = 128 + SIGTERM,
     .err = "",
     .listing = "a.lmq\na.txt\n",
     .earlier_output_kept = false},
    // The earlier output cannot be removed once exchanged: it gets its name back.
    {.name = "removing the earlier output fails",
     .setup = "",
     .injection = "-e trace=unlink -e inject=unlink:error=EIO:when=1",
     .status = 255,
     .err = ABANDONED + "could not write output file\n",
     .listing = "a.lmq\na.txt\n",
     .earlier_output_kept = true},
    // A kernel or file system that cannot exchange names: a plain rename replaces the output.
    {.name = "the exchange is refused",
     .setup = "",
     .injection = "-e trace=renameat2 -e inject=renameat2:error=EINVAL",
     .status = 0,
     .err = "",
     .listing = "a.lmq\na.txt\n",
     .earlier_output_kept = false},
    {.name = "the exchange is refused and the rename fails",
     .setup = "",
     .injection = "-e trace=renameat2,rename -e inject=renameat2:error=ENOSYS "
                  "-e inject=rename:error=EIO",
     .status = 255,
     .err = ABANDONED + "could not write output file\n",
     .listing = "a.lmq\na.txt\n",
     .earlier_output_kept = true},
    // Older kernels link a descriptor only for a privileged process: /proc names the file.
    {.name = "linking by the descriptor itself is refused",
     .setup = "",
     .injection = "-e trace=linkat -e inject=linkat:error=ENOENT:when=1",
     .status = 0,
     .err = "",
     .listing = "a.lmq\na.txt\n",
     .earlier_output_kept = false},
    // Ignored at start, as under nohup: it stays ignored and the run completes.
    {.name = "SIGUSR1 ignored from the start",
     .setup = "trap '' USR1 && ",
     .injection = "-e trace=write -e inject=write:signal=SIGUSR1:when={write}",
     .status = 0,
     .err = "",
     .listing = "a.lmq\na.txt\n",
     .earlier_output_kept = false},
};

class SignalMoment : public ::testing::TestWithParam<injection_case> {};

TEST_P(SignalMoment, LeavesNoTemporaryFile) {
    SKIP_WITHOUT_STRACE();
    const injection_case& c = GetParam();
    // The signal that is to end the run is at its default for the command, whatever the suite
    // inherited (a shell starts a command in the background with SIGQUIT ignored).
    std::optional<default_disposition> at_default;
    if (c.status > 128) at_default.emplace(c.status - 128);
    scratch_directory dir;
    const std::string input = varied_text(30000);
    dir.write("a.txt", input);
    dir.write("a.lmq", EARLIER_OUTPUT);
    if (!unnamed_files_work(dir)) GTEST_SKIP() << "no unnamed files on this file system";
    const output_calls calls = find_output_calls(dir, "-q -n a.txt");
    ASSERT_GT(calls.unnamed_openat, 0) << "the output is not made as an unnamed file";
    dir.write("a.lmq", EARLIER_OUTPUT);
    std::string injection = c.injection;
    const size_t mark = injection.find("{write}");
    if (mark != std::string::npos) injection.replace(mark, 7, std::to_string(calls.first_write));
    const cli_result result = dir.run(c.setup + traced(injection) + "-q -n a.txt");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.listing(), c.listing);
    EXPECT_EQ(dir.read("a.lmq") == EARLIER_OUTPUT, c.earlier_output_kept);
    if (!c.earlier_output_kept) {
        EXPECT_TRUE(dir.run("$LUMQ -d a.lmq").out == input) << "the new output is not whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalMoment, ::testing::ValuesIn(MOMENTS),
                         [](const auto& info) { return case_name(info.param.name); });

// A signal ignored at start (as under nohup) stays ignored also in a run that puts the handlers
// in place (two files side by side): it comes at every write of the thread that takes signals,
// and the run completes.
TEST(IgnoredSignal, StaysIgnoredWhereTheHandlersArePutInPlace) {
    SKIP_WITHOUT_STRACE();
    scratch_directory dir;
    dir.write("a.txt", varied_text(30000));
    dir.write("b.txt", varied_text(20000));
    const cli_result result =
        dir.run("trap '' USR1 && LUMQ_THREADS=2 " +
                traced("-e trace=write -e inject=write:signal=SIGUSR1") + "-n a.txt b.txt");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.listing(), "a.lmq\na.txt\nb.lmq\nb.txt\n");
}

// Where the unnamed file can be linked neither by its descriptor nor through /proc, its bytes
// go into a named temporary file, which ends as any output does: same bytes, permission bits
// and time as an ordinary run gives, and no name left behind, with or without an earlier file.
TEST(UnlinkableOutput, IsCopiedIntoPlaceWithItsModeAndTime) {
    SKIP_WITHOUT_STRACE();
    const std::string input = varied_text(150000);
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier output" : "no earlier output");
        scratch_directory dir;
        dir.write("a.txt", input);
        dir.write("b.txt", input);
        if (!unnamed_files_work(dir)) GTEST_SKIP() << "no unnamed files on this file system";
        ASSERT_EQ(
            dir.run("chmod 640 a.txt b.txt && touch -d '2001-02-03 04:05:06' a.txt b.txt").status,
            0);
        if (earlier) dir.write("a.lmq", EARLIER_OUTPUT);
        const cli_result result =
            dir.run(traced("-e trace=linkat,access -e inject=linkat:error=ENOENT "
                           "-e inject=access:error=ENOENT") +
                    "-q -n a.txt");
        EXPECT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(dir.run("$LUMQ -q -n b.txt").status, 0);
        EXPECT_EQ(dir.listing(), "a.lmq\na.txt\nb.lmq\nb.txt\n");
        EXPECT_TRUE(dir.read("a.lmq") == dir.read("b.lmq")) << "the copy differs";
        EXPECT_EQ(dir.run("stat -c '%a %Y' a.lmq").out, dir.run("stat -c '%a %Y' b.lmq").out);
        EXPECT_TRUE(dir.run("$LUMQ -d a.lmq").out == input);
    }
}

// Where another thread may take a signal while this one holds a temporary name (the engine's
// threads on a long text, files compressed side by side), only a handler can remove the name.
// Such a signal comes at a moment no injection can aim at, so what is checked is that these
// runs put the handlers in place before they end.
TEST(SignalCleanup, IsArmedWhereAnotherThreadMayTakeASignal) {
    SKIP_WITHOUT_STRACE();
    const struct {
        const char* name;
        const char* files;
    } cases[] = {
        {"a long text on four threads", "long.txt"},
        {"two files side by side", "a.txt b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir;
        dir.write("long.txt", varied_text(800000));
        dir.write("a.txt", varied_text(20000));
        dir.write("b.txt", varied_text(30000));
        const std::string trace = dir.path() + ".trace";
        const cli_result result =
            dir.run("LUMQ_THREADS=4 env '" + traced_environment() + "' strace -f -o '" + trace +
                    "' -e trace=rt_sigaction $LUMQ -q -n " + c.files);
        EXPECT_EQ(result.status, 0) << result.err;
        std::ifstream lines(trace);
        bool armed = false;
        for (std::string line; std::getline(lines, line);)
            armed = armed || line.find("rt_sigaction(SIGTERM, {sa_handler=0x") != std::string::npos;
        std::remove(trace.c_str());
        EXPECT_TRUE(armed) << "no handler for SIGTERM";
    }
}

// A file-size limit fails the write (EFBIG) instead of killing the process by SIGXFSZ.
TEST(FileSizeLimit, EndsWithTheWriteMessage) {
    scratch_directory dir;
    dir.write("a.txt", varied_text(400000));
    ASSERT_EQ(dir.run("$LUMQ -q -n a.txt && cp a.lmq packed.lmq").status, 0);
    dir.write("a.lmq", EARLIER_OUTPUT);
    const struct {
        const char* name;
        const char* command;
        std::string err;
    } cases[] = {
        {"compressing", "ulimit -f 100 && $LUMQ -q -n a.txt",
         ABANDONED + "could not write output file\n"},
        {"decompressing into a file", "ulimit -f 100 && $LUMQ -d packed.lmq > text.out",
         ABANDONED + "could not write output\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cli_result result = dir.run(c.command);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 255);
        EXPECT_TRUE(dir.read("a.lmq") == EARLIER_OUTPUT) << "the earlier output changed";
        dir.run("rm -f text.out");
        EXPECT_EQ(dir.listing(), "a.lmq\na.txt\npacked.lmq\n");
    }
}

bool can_make_append_only(const scratch_directory& dir) {
    return ::geteuid() == 0 &&
           dir.run("mkdir probe && chattr +a probe && chattr -a probe && rmdir probe").status == 0;
}

// A directory that keeps every name made in it: a temporary name could never be taken away.
// The flag is read with the directory's status, or asked of the file system where the status
// does not carry it (statx made to fail).
TEST(AppendOnlyDirectory, GetsANewOutputAndRefusesToReplaceOneWithoutLeavingANameBehind) {
    scratch_directory dir;
    if (!can_make_append_only(dir)) GTEST_SKIP() << "needs root and chattr on this file system";
    for (const bool status_refused : {false, true}) {
        SCOPED_TRACE(status_refused ? "no flags in the status" : "flags in the status");
        if (status_refused && !strace_works()) continue;
        const std::string lumq =
            status_refused ? traced("-e trace=statx -e inject=statx:error=ENOSYS") : "$LUMQ ";
        ASSERT_EQ(dir.run("rm -rf d && mkdir d").status, 0);
        dir.write("d/a.txt", "some text to keep\n");
        ASSERT_EQ(dir.run("chattr +a d").status, 0);
        const cli_result first = dir.run(lumq + "-q -n d/a.txt");
        const cli_result second = dir.run(lumq + "-q -n d/a.txt");
        const std::string listing = dir.run("ls -A d").out;
        const std::string first_output = dir.read("d/a.lmq");
        dir.run("chattr -a d");
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.err, ABANDONED + "could not write output file\n");
        EXPECT_EQ(second.status, 255);
        EXPECT_EQ(listing, "a.lmq\na.txt\n");
        EXPECT_EQ(dir.run("$LUMQ -d d/a.lmq").out, "some text to keep\n");
        EXPECT_EQ(first_output, dir.read("d/a.lmq"));
    }
}

// Standard output appended to the very file being expanded would be read back and expanded
// again without end.
TEST(SelfAppend, IsRefusedBeforeAnythingIsWritten) {
    scratch_directory dir;
    dir.write("a.txt", varied_text(20000));
    ASSERT_EQ(dir.run("$LUMQ -q a.txt").status, 0);
    const std::string compressed = dir.read("a.lmq");
    dir.write("h.lmq", compressed);
    // Every input is looked at before the first is expanded: h's text must not reach a.lmq.
    const char* commands[] = {
        "$LUMQ -d a.lmq >> a.lmq",
        "$LUMQ -d - < a.lmq >> a.lmq",
        "ln a.lmq b.lmq && $LUMQ -d b.lmq >> a.lmq",
        "$LUMQ -d h.lmq a.lmq >> a.lmq",
        "$LUMQ -d h.lmq h.lmq - < a.lmq >> a.lmq",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const cli_result result = dir.run(command);
        EXPECT_EQ(result.err, ABANDONED + "output file would overwrite input file\n");
        EXPECT_EQ(result.status, 255);
        EXPECT_TRUE(dir.read("a.lmq") == compressed) << "the compressed file changed";
        dir.run("rm -f b.lmq");
    }
}

// A regular file over the size limit is refused from its size, before a block is allocated:
// under a 200 MB address-space limit the loading would otherwise fail for want of memory.
TEST(KnownSizeOverTheLimit, IsRefusedAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than ulimit -v allows";
#else
    scratch_directory dir;
    ASSERT_EQ(dir.run("truncate -s " + std::to_string(MAX_ORIGINAL_SIZE + 1) + " a.txt").status, 0);
    const cli_result result = dir.run("ulimit -v 200000 && $LUMQ -q -n a.txt");
    EXPECT_EQ(result.out, PROCESSING);
    EXPECT_EQ(result.err, ABANDONED + "input file too large\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(dir.listing(), "a.txt\n");
#endif
}

}  // namespace

}  // namespace lumq
