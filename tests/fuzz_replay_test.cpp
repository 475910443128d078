// The fuzzers' seeds and saved crash inputs, replayed through the same checks in the ordinary
// build: an input that once failed stays fixed, and the seeds show the checks themselves hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/decompression_cases.h"
#include "support/fuzz_checks.h"
#include "support/reader_fuzz_checks.h"
#include "support/search_check.h"

namespace lumq {

namespace {

struct fuzz_target {
    const char* name;  // the folder below fuzz/
    std::string (*check)(const uint8_t*, size_t);
    const char* more_inputs;  // a further folder of inputs below the source tree, or null
};

const fuzz_target TARGETS[] = {
    {"expand", check_expansion, nullptr},
    {"round_trip", check_round_trip, nullptr},
    {"options", check_option_scan, nullptr},
    {"lines", check_line_access, nullptr},
    {"paths", check_paths, nullptr},
    {"reader", check_reader, nullptr},
    {"stream", check_stream_expansion, nullptr},
    {"search", check_search, nullptr},
    {"c_interface", check_c_interface, nullptr},
};

void PrintTo(const fuzz_target& target, std::ostream* out) { *out << target.name; }

std::vector<std::filesystem::path> inputs_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The option scanner writes its diagnostics to descriptor 2 and the -l messages to standard
// output; the replay keeps them out of the test log.
class quiet_descriptors {
public:
    quiet_descriptors() {
        std::fflush(stdout);
        saved_out_ = ::dup(1);
        saved_err_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    ~quiet_descriptors() {
        std::fflush(stdout);
        ::dup2(saved_out_, 1);
        ::dup2(saved_err_, 2);
        ::close(saved_out_);
        ::close(saved_err_);
    }

private:
    int saved_out_;
    int saved_err_;
};

class FuzzReplay : public ::testing::TestWithParam<fuzz_target> {};

TEST_P(FuzzReplay, SeedsAndSavedCrashesPassTheCheck) {
    const fuzz_target& target = GetParam();
    const std::filesystem::path source = LUMQ_SOURCE_DIR;
    const std::filesystem::path folder = source / "fuzz" / target.name;
    const auto seeds = inputs_in(folder / "seeds");
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << folder;
    std::vector<std::filesystem::path> files = seeds;
    for (const auto& crash : inputs_in(folder / "crashes")) files.push_back(crash);
    if (target.more_inputs != nullptr)
        for (const auto& more : inputs_in(source / target.more_inputs)) files.push_back(more);
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::string bytes = read_file(path);
        std::string difference;
        {
            quiet_descriptors quiet;
            difference = target.check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
        EXPECT_EQ(difference, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<fuzz_target>& info) {
                             return std::string(info.param.name);
                         });

// The fuzzer keeps one workspace for all its inputs: every input after the first starts from
// what the one before left in the engine's tables, and must not show it.
TEST(FuzzReplay, RoundTripInputsShareOneWorkspace) {
    const std::filesystem::path folder =
        std::filesystem::path(LUMQ_SOURCE_DIR) / "fuzz" / "round_trip";
    std::vector<std::filesystem::path> files = inputs_in(folder / "seeds");
    for (const auto& crash : inputs_in(folder / "crashes")) files.push_back(crash);
    round_trip_workspace workspace;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& path : files) {
            SCOPED_TRACE(path.string() + " pass " + std::to_string(pass));
            const std::string bytes = read_file(path);
            EXPECT_EQ(check_round_trip(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                       workspace),
                      "");
        }
        std::reverse(files.begin(), files.end());
    }
}

// The long-text fuzzer keeps one engine state per thread count for all its inputs: each input
// starts from the tables the one before left at every thread count, and must not show it.
TEST(FuzzReplay, PathsInputsShareOneWorkspace) {
    const std::filesystem::path folder = std::filesystem::path(LUMQ_SOURCE_DIR) / "fuzz" / "paths";
    std::vector<std::filesystem::path> files = inputs_in(folder / "seeds");
    for (const auto& crash : inputs_in(folder / "crashes")) files.push_back(crash);
    std::reverse(files.begin(), files.end());
    paths_workspace workspace;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::string bytes = read_file(path);
        EXPECT_EQ(
            check_paths(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), workspace),
            "");
    }
}

// The expansion fuzzer starts from the decompression table: its seeds are the table's files,
// one per row and named for it, so the table stays the one place the cases are written.
// LUMQ_WRITE_EXPAND_SEEDS=1 writes them afresh after the table changed.
TEST(FuzzSeeds, ExpandSeedsAreTheDecompressionTable) {
    const std::filesystem::path folder =
        std::filesystem::path(LUMQ_SOURCE_DIR) / "fuzz" / "expand" / "seeds";
    const char* write = std::getenv("LUMQ_WRITE_EXPAND_SEEDS");
    if (write != nullptr && std::string(write) == "1") {
        for (const auto& old : inputs_in(folder)) std::filesystem::remove(old);
        for (const decompression_case& c : decompression_cases())
            std::ofstream(folder / c.name, std::ios::binary) << c.file;
    }
    std::vector<std::string> expected, present;
    for (const decompression_case& c : decompression_cases()) {
        expected.push_back(c.name);
        EXPECT_TRUE(read_file(folder / c.name) == c.file) << c.name << " differs from its row";
    }
    for (const auto& seed : inputs_in(folder)) present.push_back(seed.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(present, expected);
}

}  // namespace

}  // namespace lumq
