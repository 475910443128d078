// faults: the command when the system lets it down: failing system calls (injected with
// strace), missing permissions, signals, a memory limit and a closed output. Each must end with its
// own message and status, leave no temporary file, and keep the input and any earlier output of the
// same name as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/cli_runner.h"
#include "support/tracing.h"

namespace lumq {

#if defined(__SANITIZE_ADDRESS__)
#define LUMQ_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMQ_TESTS_SANITIZED 1
#endif
#endif

namespace {

const std::string ABANDONED = "lumq abandoned: ";
// A valid compressed file, so that decompressing it is a case of its own too.
const std::string EARLIER_OUTPUT = plain_header() + "an earlier output\n";

// Words of a few letters in varied order: a text that compression has real work on.
std::string varied_text(size_t size) {
    std::string text;
    text.reserve(size + 100);
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    while (text.size() < size) {
        const unsigned words = 3 + (next() >> 16) % 12;
        for (unsigned w = 0; w < words; ++w) {
            if (w > 0) text.push_back(' ');
            const unsigned letters = 2 + (next() >> 16) % 8;
            for (unsigned l = 0; l < letters; ++l)
                text.push_back(static_cast<char>('a' + (next() >> 16) % 26));
        }
        text.push_back('\n');
    }
    return text;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Starts `words` in `directory` without a shell and with default signal handling: a shell
// would report a death by signal on its own standard error, and would start a background job
// with SIGINT ignored, which the command then keeps ignoring.
pid_t start_process(const std::string& directory, std::vector<std::string> words,
                    const std::string& out_path, const std::string& err_path) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) ::_exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(signal_number, SIG_DFL);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs `words` to its end; the status is the exit status, or 128 + the signal that ended it.
cli_result run_without_shell(const scratch_directory& dir, const std::vector<std::string>& words) {
    const std::string out_path = dir.path() + ".stdout";
    const std::string err_path = dir.path() + ".stderr";
    const pid_t pid = start_process(dir.path(), words, out_path, err_path);
    int status = 0;
    cli_result result;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        result.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : -1;
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// Which descriptor a fault is aimed at: the sanitizers' runtime makes calls of its own (a
// pipe it writes to and closes), so counting every call of a kind would miss the target.
constexpr int OPENED = -1;  // the descriptor returned by the marked openat
constexpr int ANY = -2;     // calls without a descriptor, such as rename

// Runs `arguments` once under strace and returns which call of `syscall` (1 for the first of
// the process) is the `skip`-th one on descriptor `fd` after the openat whose line holds
// `marker`: the number strace's when= needs to hit exactly that call in an identical run.
int call_number(const scratch_directory& dir, const std::string& arguments,
                const std::string& syscall, const std::string& marker, int fd, int skip) {
    const std::string trace = dir.path() + ".trace";
    const cli_result dry = dir.run(
        "env '" + traced_environment() + "' strace -o '" + trace +
        "' -e trace=openat,read,write,close,rename,fchmod,fallocate,ftruncate $LUMQ " + arguments);
    EXPECT_EQ(dry.status, 0) << dry.err;
    const std::vector<std::string> lines = lines_of(trace);
    std::remove(trace.c_str());
    int count = 0;
    std::string target;  // the call's start up to its first argument, once the marker is seen
    for (const std::string& line : lines) {
        if (target.empty() && line.rfind("openat(", 0) == 0 &&
            line.find(marker) != std::string::npos) {
            const int opened = std::atoi(line.c_str() + line.rfind("= ") + 2);
            target = syscall + "(" + (fd == ANY ? "" : std::to_string(fd == OPENED ? opened : fd));
            target += fd == ANY ? "" : syscall == "close" ? ")" : ",";
        }
        if (line.rfind(syscall + "(", 0) != 0) continue;
        ++count;
        if (!target.empty() && line.rfind(target, 0) == 0 && skip-- == 0) return count;
    }
    ADD_FAILURE() << "no " << syscall << " call after the openat of " << marker
                  << " in a run of lumq " << arguments;
    return 0;
}

struct syscall_fault {
    const char* name;
    std::string arguments;
    const char* syscall;
    const char* marker;  // the openat after which the call is aimed at
    int fd;              // OPENED, ANY or a descriptor number
    int skip;            // the call hit is the first one there, or that many later
    const char* error;   // an errno name, or SIG... to deliver that signal at the call
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const syscall_fault& c, std::ostream* out) { *out << c.name; }

const std::string PROCESSING = "processing a.txt to a.lmq...\n";
const std::string CANNOT_WRITE = ABANDONED + "could not write output file\n";
const std::string CANNOT_READ = ABANDONED + "could not read input file\n";
// The openat that makes the output: an unnamed file in the directory where the file system
// allows one, else a named temporary file.
bool unnamed_files_work() {
    const int fd =
        ::open(std::filesystem::temp_directory_path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
const char* const TEMPORARY = unnamed_files_work() ? "O_TMPFILE" : "\".lumq-";

const syscall_fault SYSCALL_FAULTS[] = {
    {.name = "the header write finds the disk full",
     .arguments = "-q -n a.txt",
     .syscall = "write",
     .marker = TEMPORARY,
     .fd = OPENED,
     .skip = 0,
     .error = "ENOSPC",
     .out = PROCESSING,
     .err = CANNOT_WRITE,
     .status = 255},
    {.name = "the text write fails",
     .arguments = "-q -n a.txt",
     .syscall = "write",
     .marker = TEMPORARY,
     .fd = OPENED,
     .skip = 1,
     .error = "EIO",
     .out = PROCESSING,
     .err = CANNOT_WRITE,
     .status = 255},
    {.name = "the text write finds the disk full",
     .arguments = "-q -n a.txt",
     .syscall = "write",
     .marker = TEMPORARY,
     .fd = OPENED,
     .skip = 1,
     .error = "ENOSPC",
     .out = PROCESSING,
     .err = CANNOT_WRITE,
     .status = 255},
    {.name = "closing the output fails",
     .arguments = "-q -n a.txt",
     .syscall = "close",
     .marker = TEMPORARY,
     .fd = OPENED,
     .skip = 0,
     .error = "EIO",
     .out = PROCESSING,
     .err = CANNOT_WRITE,
     .status = 255},
    {.name = "reading the input fails",
     .arguments = "-q -n a.txt",
     .syscall = "read",
     .marker = "\"a.txt\"",
     .fd = OPENED,
     .skip = 0,
     .error = "EIO",
     .out = PROCESSING,
     .err = CANNOT_READ,
     .status = 255},
    {.name = "reading the input fails after its text came",
     .arguments = "-q -n a.txt",
     .syscall = "read",
     .marker = "\"a.txt\"",
     .fd = OPENED,
     .skip = 1,
     .error = "EIO",
     .out = PROCESSING,
     .err = CANNOT_READ,
     .status = 255},
    {.name = "reading a compressed file fails",
     .arguments = "-d a.lmq",
     .syscall = "read",
     .marker = "\"a.lmq\"",
     .fd = OPENED,
     .skip = 0,
     .error = "EIO",
     .out = "",
     .err = CANNOT_READ,
     .status = 255},
    {.name = "writing the decompressed text fails",
     .arguments = "-d a.lmq",
     .syscall = "write",
     .marker = "\"a.lmq\"",
     .fd = 1,
     .skip = 0,
     .error = "EIO",
     .out = "",
     .err = ABANDONED + "could not write output\n",
     .status = 255},
    {.name = "SIGINT while the temporary file is written",
     .arguments = "-q -n a.txt",
     .syscall = "write",
     .marker = TEMPORARY,
     .fd = OPENED,
     .skip = 0,
     .error = "SIGINT",
     .out = PROCESSING,
     .err = "",
     .status = 128 + SIGINT},
    {.name = "SIGTERM while the temporary file is written",
     .arguments = "-q -n a.txt",
     .syscall = "write",
     .marker = TEMPORARY,
     .fd = OPENED,
     .skip = 1,
     .error = "SIGTERM",
     .out = PROCESSING,
     .err = "",
     .status = 128 + SIGTERM},
    {.name = "SIGHUP as the output is closed",
     .arguments = "-q -n a.txt",
     .syscall = "close",
     .marker = TEMPORARY,
     .fd = OPENED,
     .skip = 0,
     .error = "SIGHUP",
     .out = PROCESSING,
     .err = "",
     .status = 128 + SIGHUP},
};

class SystemCallFaults : public ::testing::TestWithParam<syscall_fault> {};

TEST_P(SystemCallFaults, FailWithItsMessageAndKeepEveryFileAsItWas) {
    SKIP_WITHOUT_STRACE();
    const syscall_fault& c = GetParam();
    const std::string input = varied_text(20000);
    scratch_directory dir;
    dir.write("a.txt", input);
    dir.write("a.lmq", EARLIER_OUTPUT);
    const int number = call_number(dir, c.arguments, c.syscall, c.marker, c.fd, c.skip);
    ASSERT_GT(number, 0);
    dir.write("a.lmq", EARLIER_OUTPUT);  // a dry run of compression replaced it
    const std::string what =
        c.error[0] == 'S' ? std::string("signal=") + c.error : std::string("error=") + c.error;
    std::vector<std::string> words{
        "env",
        traced_environment(),
        "strace",
        "-o",
        "/dev/null",
        "-e",
        std::string("trace=") + c.syscall,
        "-e",
        std::string("inject=") + c.syscall + ":" + what + ":when=" + std::to_string(number),
        LUMQ_BINARY};
    for (const std::string& word : split_words(c.arguments)) words.push_back(word);
    const cli_result result = run_without_shell(dir, words);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(dir.listing(), "a.lmq\na.txt\n");  // so no temporary file either
    EXPECT_TRUE(dir.read("a.lmq") == EARLIER_OUTPUT) << "the earlier output changed";
    EXPECT_TRUE(dir.read("a.txt") == input) << "the input changed";
}

INSTANTIATE_TEST_SUITE_P(Calls, SystemCallFaults, ::testing::ValuesIn(SYSCALL_FAULTS),
                         [](const ::testing::TestParamInfo<syscall_fault>& info) {
                             return case_name(info.param.name);
                         });

// The output's permission bits are set right after the temporary file is made; a failure there
// must not leave the temporary file behind either.
// A long file is compressed in the mapped pages of its output, room for it taken at once.
// Where the file system gives no room, the text is compressed in memory and written as a short
// one is, to the same bytes; a failure to give the output its length fails the run, and a
// signal then ends it, every file as it was.
TEST(MappedOutputFaults, FallBackOrFailWithTheFilesAsTheyWere) {
    SKIP_WITHOUT_STRACE();
    const struct {
        const char* name;
        const char* syscall;
        const char* error;
        std::string err;
        int status;
    } cases[] = {
        {"no room on the disk", "fallocate", "ENOSPC", "", 0},
        {"a file system that cannot take room at once", "fallocate", "EOPNOTSUPP", "", 0},
        {"the output's length cannot be set", "ftruncate", "EIO", CANNOT_WRITE, 255},
        {"SIGTERM as the output's length is set", "ftruncate", "SIGTERM", "", 128 + SIGTERM},
    };
    const std::string input = varied_text(3 << 20);
    scratch_directory dir;
    dir.write("a.txt", input);
    ASSERT_EQ(dir.run("$LUMQ -q -n a.txt && mv a.lmq expected.lmq").status, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.lmq", EARLIER_OUTPUT);
        const int number = call_number(dir, "-q -n a.txt", c.syscall, TEMPORARY, OPENED, 0);
        ASSERT_GT(number, 0);
        dir.write("a.lmq", EARLIER_OUTPUT);
        const std::string what =
            c.error[0] == 'S' ? std::string("signal=") + c.error : std::string("error=") + c.error;
        const cli_result result = run_without_shell(
            dir,
            {"env", traced_environment(), "strace", "-o", "/dev/null", "-e",
             std::string("trace=") + c.syscall, "-e",
             std::string("inject=") + c.syscall + ":" + what + ":when=" + std::to_string(number),
             LUMQ_BINARY, "-q", "-n", "a.txt"});
        EXPECT_EQ(result.out, PROCESSING);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(dir.listing(), "a.lmq\na.txt\nexpected.lmq\n");
        EXPECT_TRUE(dir.read("a.lmq") ==
                    (c.status == 0 ? dir.read("expected.lmq") : EARLIER_OUTPUT));
        EXPECT_TRUE(dir.read("a.txt") == input) << "the input changed";
    }
}

// A limit on the size of a file a process may write stands for a disk that fills: the room of
// a whole text cannot be taken at once, yet a compressed file that fits is written whole, and
// one that does not fit fails the run, the earlier output kept.
TEST(MappedOutputFaults, AFileSizeLimitKeepsTheCompressedFileWholeOrAbsent) {
    const std::string input = varied_text(3 << 20);
    scratch_directory dir;
    dir.write("a.txt", input);
    ASSERT_EQ(dir.run("$LUMQ -q -n a.txt && mv a.lmq expected.lmq").status, 0);
    const std::string expected = dir.read("expected.lmq");
    ASSERT_LT(expected.size() + 100, input.size());
    const struct {
        const char* name;
        size_t limit;
        bool fits;
    } cases[] = {{"the compressed file fits", expected.size() + 100, true},
                 {"it does not", expected.size() / 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.lmq", EARLIER_OUTPUT);
        const cli_result result = dir.run(
            "trap '' XFSZ && prlimit --fsize=" + std::to_string(c.limit) + " $LUMQ -q -n a.txt");
        EXPECT_EQ(result.out, PROCESSING);
        EXPECT_EQ(result.err, c.fits ? "" : CANNOT_WRITE);
        EXPECT_EQ(result.status, c.fits ? 0 : 255);
        EXPECT_EQ(dir.listing(), "a.lmq\na.txt\nexpected.lmq\n");
        EXPECT_TRUE(dir.read("a.lmq") == (c.fits ? expected : EARLIER_OUTPUT));
    }
}

TEST(PermissionBitFaults, FailedPermissionBitsLeaveNoTemporaryFile) {
    SKIP_WITHOUT_STRACE();
    scratch_directory dir;
    dir.write("a.txt", "abc\n");
    dir.write("a.lmq", EARLIER_OUTPUT);
    const cli_result result = dir.run("env '" + traced_environment() +
                                      "' strace -o /dev/null -e trace=fchmod -e "
                                      "inject=fchmod:error=EIO:when=1 $LUMQ -q -n a.txt");
    EXPECT_EQ(result.err, ABANDONED + "could not open output file\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(dir.listing(), "a.lmq\na.txt\n");
    EXPECT_EQ(dir.read("a.lmq"), EARLIER_OUTPUT);
}

// The output's permission bits come from what was read. Here the look at the name before the
// open fails, which stands for the name meaning another file a moment before (a FIFO swapped
// in): a 0600 FIFO's text must not get a file others may read.
TEST(ModeFaults, TheOutputTakesTheModeOfTheDescriptorRead) {
    SKIP_WITHOUT_STRACE();
    scratch_directory dir;
    ASSERT_EQ(dir.run("mkfifo -m 0600 f.txt && (printf 'abc\\n' > f.txt &)").status, 0);
    const cli_result result = dir.run("umask 022 && env '" + traced_environment() +
                                      "' strace -o /dev/null -P f.txt -e trace=newfstatat,stat,"
                                      "statx -e inject=newfstatat,stat,statx:error=EACCES:when=1 "
                                      "$LUMQ -q -n f.txt");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.run("stat -c %a f.lmq").out, "600\n");
}

const std::string AS_NOBODY = "setpriv --reuid=nobody --regid=nogroup --clear-groups";

// Root reads and writes anything, so these run the command as nobody. The probe runs the build's
// own lumq: a checkout where nobody may not reach the binary (under root's home) cannot hold them.
bool can_run_as_nobody() {
    static const bool can =
        ::geteuid() == 0 && scratch_directory().run(AS_NOBODY + " $LUMQ --version").status == 0;
    return can;
}

struct permission_case {
    const char* name;
    std::string setup;    // run as root
    std::string command;  // $AS_NOBODY runs what follows as nobody
    std::string out;
    std::string err;
    std::string listing;  // of the directory d afterwards
};

void PrintTo(const permission_case& c, std::ostream* out) { *out << c.name; }

const permission_case PERMISSION_CASES[] = {
    {.name = "an unreadable input",
     .setup = "chmod 0777 d && chmod 0000 d/a.txt",
     .command = "$AS_NOBODY $LUMQ -q d/a.txt",
     .out = "processing d/a.txt to d/a.lmq...\n",
     .err = ABANDONED + "could not open input file\n",
     .listing = "a.lmq\na.txt\n"},
    {.name = "an unreadable compressed file",
     .setup = "chmod 0000 d/a.lmq",
     .command = "$AS_NOBODY $LUMQ -d d/a.lmq",
     .out = "",
     .err = ABANDONED + "could not open input file\n",
     .listing = "a.lmq\na.txt\n"},
    {.name = "a directory the output cannot be made in",
     .setup = "chmod 0555 d",
     .command = "$AS_NOBODY $LUMQ -q d/a.txt",
     .out = "processing d/a.txt to d/a.lmq...\n",
     .err = ABANDONED + "could not open output file\n",
     .listing = "a.lmq\na.txt\n"},
};

class PermissionFaults : public ::testing::TestWithParam<permission_case> {};

TEST_P(PermissionFaults, EndWithTheirMessageAndKeepTheFiles) {
    if (!can_run_as_nobody()) GTEST_SKIP() << "needs root and setpriv to run the command as nobody";
    const permission_case& c = GetParam();
    scratch_directory dir;
    ASSERT_EQ(dir.run("chmod 0755 . && mkdir d").status, 0);
    dir.write("d/a.txt", "some text\n");
    dir.write("d/a.lmq", EARLIER_OUTPUT);
    ASSERT_EQ(dir.run(c.setup).status, 0);
    const cli_result result = dir.run("AS_NOBODY='" + AS_NOBODY + "' && " + c.command);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(dir.run("ls -A d").out, c.listing);
    EXPECT_EQ(dir.read("d/a.lmq"), EARLIER_OUTPUT);
    EXPECT_EQ(dir.read("d/a.txt"), "some text\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, PermissionFaults, ::testing::ValuesIn(PERMISSION_CASES),
                         [](const ::testing::TestParamInfo<permission_case>& info) {
                             return case_name(info.param.name);
                         });

// Characters the process has read so far, from /proc: once it has read its whole input it is
// past loading and into compression.
long long characters_read(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST(InterruptFaults, ASignalDuringCompressionLeavesTheEarlierOutput) {
    if (characters_read(::getpid()) < 0) GTEST_SKIP() << "no /proc/<pid>/io to see the input read";
    const std::string input = varied_text(6000000);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        scratch_directory dir;
        dir.write("big.txt", input);
        dir.write("big.lmq", EARLIER_OUTPUT);
        // Checking after every step makes the compression of a few megabytes last well beyond
        // the moment its input is read, which is when the signal goes.
        const pid_t pid = start_process(dir.path(), {LUMQ_BINARY, "-q", "-c", "-n", "big.txt"},
                                        "/dev/null", "/dev/null");
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        while (!ended) {
            const long long read = characters_read(pid);
            if (read >= static_cast<long long>(input.size())) break;
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) ::usleep(1000);
        }
        ASSERT_FALSE(ended) << "the command ended before it had read its input";
        ::kill(pid, signal_number);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the command finished before the signal came, status "
                                         << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(dir.listing(), "big.lmq\nbig.txt\n");
        EXPECT_TRUE(dir.read("big.lmq") == EARLIER_OUTPUT) << "the earlier output changed";
    }
}

TEST(OutputFaults, DecompressingIntoAFullDiskOrAClosedPipe) {
    scratch_directory dir;
    dir.write("big.txt", varied_text(3000000));
    ASSERT_EQ(dir.run("$LUMQ -q -n big.txt").status, 0);
    const struct {
        const char* name;
        const char* command;
        std::string err;
        int status;
    } cases[] = {
        {"a full disk", "$LUMQ -d big.lmq > /dev/full", ABANDONED + "could not write output\n",
         255},
        // Far more text than a pipe holds, so the writes outlast the reader; the reader has all
        // it wanted, so lumq ends silently by SIGPIPE, as a filter does.
        {"a pipe closed after one byte",
         "bash -c '\"$LUMQ\" -d big.lmq | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}'", "",
         128 + SIGPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cli_result result = dir.run(c.command);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
    }
}

// Run with standard descriptors closed (as cron and daemons run commands), no file lumq opens
// may take one of their numbers: text meant for standard output would land in it.
TEST(ClosedStandardDescriptors, AreNeverTakenByAFileOfTheRun) {
    scratch_directory dir;
    const std::string files = "a.txt b.txt c.txt d.txt e.txt";
    ASSERT_EQ(dir.run("mkdir one").status, 0);
    for (const std::string& name : split_words(files)) {
        dir.write(name, varied_text(30000 + 7000 * name[0]));
        dir.write("one/" + name, dir.read(name));
    }
    ASSERT_EQ(dir.run("cd one && LUMQ_THREADS=1 $LUMQ -q " + files).status, 0);
    // The text of a decompression cannot go anywhere: the write fails, as it does to a
    // closed descriptor.
    const cli_result expanded = dir.run("$LUMQ -d one/a.lmq >&-");
    EXPECT_EQ(expanded.err, ABANDONED + "could not write output\n");
    EXPECT_EQ(expanded.status, 255);
    // Side by side: the files are those one at a time makes, and no descriptor 0-2 is opened
    // on anything but the /dev/null that holds its place.
    const bool traced = strace_works();
    const std::string trace = dir.path() + ".trace";
    const std::string command = traced ? "env '" + traced_environment() + "' strace -f -o '" +
                                             trace + "' -e trace=openat,open $LUMQ "
                                       : std::string("$LUMQ ");
    const cli_result result = dir.run("LUMQ_THREADS=4 " + command + files + " <&- >&- 2>&-");
    EXPECT_EQ(result.status, 0);
    for (const std::string& name : split_words(files)) {
        const std::string output = name.substr(0, 2) + "lmq";
        EXPECT_TRUE(dir.read(output) == dir.read("one/" + output)) << output << " is damaged";
    }
    if (!traced) return;
    // The dynamic loader's opens come before lumq's code runs: they are closed again.
    bool started = false;
    for (const std::string& line : lines_of(trace)) {
        started = started || line.find("\"/dev/null\"") != std::string::npos;
        const size_t result_at = line.rfind(") = ");
        if (!started || line.find("open") == std::string::npos || result_at == std::string::npos)
            continue;
        const int fd = std::atoi(line.c_str() + result_at + 4);
        if (fd >= 0 && fd <= 2) {
            EXPECT_NE(line.find("\"/dev/null\""), std::string::npos) << line;
        }
    }
    std::remove(trace.c_str());
}

TEST(MemoryFaults, AnInputLargerThanTheMemoryLimit) {
#ifdef LUMQ_TESTS_SANITIZED
    GTEST_SKIP() << "the address sanitizer reserves more address space than ulimit -v allows";
#else
    const struct {
        const char* name;
        const char* setup;
        const char* input;
    } cases[] = {
        // Its size is known at once, so the first block already fails.
        {"a regular file", "truncate -s 1G big.txt", "big.txt"},
        // No size to go by: the block grows until it no longer can.
        {"a FIFO", "mkfifo big.txt && (head -c 400000000 /dev/zero > big.txt 2>/dev/null &)",
         "big.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir;
        ASSERT_EQ(dir.run(c.setup).status, 0);
        const cli_result result =
            dir.run(std::string("ulimit -v 200000 && exec $LUMQ -q -n ") + c.input);
        EXPECT_EQ(result.out, std::string("processing big.txt to big.lmq...\n"));
        EXPECT_EQ(result.err, ABANDONED + "could not allocate buffer for text\n");
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(dir.listing(), "big.txt\n");
    }
#endif
}

}  // namespace

}  // namespace lumq
