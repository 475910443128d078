// pipe_conventions: lumq among other filters: expansion ends silently by SIGPIPE when its
// reader has had enough, compression keeps going when its progress lines go nowhere, "-" reads
// standard input under -d, and a compressed file keeps its input's modification time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>

#include "support/cli_runner.h"

namespace lumq {

namespace {

// Far more text than a pipe holds, so the writes outlast a reader that stops early.
std::string many_lines() {
    std::string text;
    for (int i = 0; text.size() < 2000000; ++i)
        text += "line " + std::to_string(i) + " of a text long enough to fill any pipe\n";
    return text;
}

TEST(PipeConventions, ExpansionIntoAClosedPipeEndsSilentlyBySigpipe) {
    scratch_directory dir;
    dir.write("a.txt", many_lines());
    ASSERT_EQ(dir.run("$LUMQ -q -n a.txt").status, 0);
    const cli_result result =
        dir.run("bash -c '\"$LUMQ\" -d a.lmq | head -1; exit ${PIPESTATUS[0]}'");
    EXPECT_EQ(result.out, "line 0 of a text long enough to fill any pipe\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 128 + SIGPIPE);
}

// The compressed file is the job; lost progress lines are not a reason to give it up.
TEST(PipeConventions, CompressionIntoAClosedPipeStillMakesItsFile) {
    scratch_directory dir;
    const std::string text = many_lines();
    dir.write("a.txt", text);
    const cli_result result =
        dir.run("bash -c '\"$LUMQ\" -n a.txt | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}'");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(dir.run("$LUMQ -d a.lmq").out == text) << "the compressed file is not whole";
}

TEST(PipeConventions, ADashUnderDecompressionIsStandardInput) {
    scratch_directory dir;
    dir.write("a.txt", "first text\n");
    dir.write("b.txt", "second text\n");
    ASSERT_EQ(dir.run("$LUMQ -q -n a.txt b.txt").status, 0);
    const struct {
        const char* command;
        const char* out;
    } cases[] = {
        {"$LUMQ -d - < a.lmq", "first text\n"},
        {"cat b.lmq | $LUMQ -d -", "second text\n"},
        {"$LUMQ -d a.lmq - < b.lmq", "first text\nsecond text\n"},
        {"$LUMQ -d -- - < a.lmq", "first text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const cli_result result = dir.run(c.command);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST(PipeConventions, TheCompressedFileKeepsItsInputsModificationTime) {
    scratch_directory dir;
    dir.write("a.txt", "an old text\n");
    ASSERT_EQ(dir.run("touch -m -d '2001-02-03 04:05:06.789012345' a.txt").status, 0);
    ASSERT_EQ(dir.run("$LUMQ -q a.txt").status, 0);
    struct stat input {
    }, output{};
    ASSERT_EQ(::stat((dir.path() + "/a.txt").c_str(), &input), 0);
    ASSERT_EQ(::stat((dir.path() + "/a.lmq").c_str(), &output), 0);
    EXPECT_EQ(output.st_mtim.tv_sec, input.st_mtim.tv_sec);
    EXPECT_EQ(output.st_mtim.tv_nsec, input.st_mtim.tv_nsec);
}

}  // namespace

}  // namespace lumq
