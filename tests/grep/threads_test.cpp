// lumqgrep gives the same bytes at every thread count and every vector level.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdio>
#include <string>
#include <vector>

#include "grep_run.h"
#include "lumq/lumq.hpp"
#include "support/cli_runner.h"
#include "support/forced_vector_level.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

const char* const OPTION_SETS[] = {
    "-n -F License",
    "-c -F the",
    "-b -o -i -F gnu",
    "-n -C2 -F warranty",
    "-v -c -F e",
    "-n -E 'free|software'",
    "-o -E '[Ss]ection [0-9]+'",
    "-c -E '^[0-9]+ '",
    "-w -n -F a",
    "-m 100 -A2 -n -F the",
    "-l -F nowhere",
    "-c -x ''",
    "-H -n -b -F the",
    "-v -n -F e",
    "--color=always -n -i -F gnu",
    "-q -F License",
    "-L -F the",
    "-c -m 5 -F the",
};

// The licence many times over, with numbered lines.
std::string long_text() {
    std::string licence;
    for (const auto& [path, content] : sample_texts())
        if (path.find("GPL-3") != std::string::npos) licence = content;
    std::string text;
    for (int copy = 0; copy < 20; ++copy) text += std::to_string(copy) + " " + licence;
    return text;
}

// A compressed file long enough to be shared out among a few threads (a thread for each
// megabyte), made without compressing that much: the long text's compressed text nine times
// after its header, which stands for the text nine times, as every code stands for the same
// string wherever it lies.
std::string long_file() {
    settings options;
    options.quiet = true;
    const std::string once = compress(long_text(), options);
    size_t header_end = 0;
    for (int line = 0; line < 256; ++line) header_end = once.find('\n', header_end) + 1;
    std::string file = once.substr(0, header_end);
    for (int copy = 0; copy < 9; ++copy) file.append(once, header_end);
    return file;
}

// Runs lumqgrep in this process with `args` (each a word) and gives what it wrote.
std::string run_here(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> words = {"lumqgrep"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out_path = folder + "/out";
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    const int status = run_lumqgrep(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(status, 0);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::FILE* file = std::fopen(out_path.c_str(), "rb");
    std::string content;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.append(chunk, n);
    std::fclose(file);
    return content;
}

}  // namespace

// One test for each option set, so that the sets run side by side: under the thread checker
// all of them in one test took two minutes.
class LumqgrepOnThreads : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        dir_ = new scratch_directory;
        dir_->write("long.lmq", long_file());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static scratch_directory* dir_;
};

scratch_directory* LumqgrepOnThreads::dir_ = nullptr;

TEST_P(LumqgrepOnThreads, EveryThreadCountGivesTheSameOutput) {
    const std::string args = GetParam();
    const cli_result one = dir_->run("LUMQ_THREADS=1 " LUMQGREP_BINARY " " + args + " long.lmq");
    ASSERT_LE(one.status, 1);
    for (const char* threads : {"2", "8"}) {
        SCOPED_TRACE(threads);
        const cli_result many = dir_->run(std::string("LUMQ_THREADS=") + threads +
                                          " " LUMQGREP_BINARY " " + args + " long.lmq");
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.status, one.status);
    }
}

INSTANTIATE_TEST_SUITE_P(OptionSets, LumqgrepOnThreads, ::testing::ValuesIn(OPTION_SETS),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return "set" + std::to_string(info.index);
                         });

TEST(LumqgrepVectorLevels, EveryLevelGivesTheSameOutput) {
    scratch_directory dir;
    settings options;
    options.quiet = true;
    options.filter = false;
    dir.write("text.lmq", compress(long_text().substr(0, 200000), options));
    const std::vector<std::vector<std::string>> cases = {
        {"-n", "-F", "License"},
        {"-c", "-F", "-e", "the", "-e", "GNU", "-e", "x"},
        {"-o", "-i", "-w", "-F", "program"},
        {"-n", "-E", "[0-9]+ +GNU"},
        {"-c", "-F", "e"}};
    for (const auto& args : cases) {
        std::vector<std::string> with_file = args;
        with_file.push_back(dir.path() + "/text.lmq");
        std::string plain;
        {
            const forced_vector_level forced(PLAIN_LEVEL);
            plain = run_here(with_file, dir.path());
        }
        ASSERT_FALSE(plain.empty());
        for (const vector_level& level : EVERY_VECTOR_LEVEL) {
            if (!offered(level)) continue;
            SCOPED_TRACE(vector_level_name(level));
            const forced_vector_level forced(level);
            EXPECT_EQ(run_here(with_file, dir.path()), plain);
        }
    }
}

}  // namespace lumq
