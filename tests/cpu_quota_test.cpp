// cpu_quota: a control group's limit on processor time counts as that many processors, the
// strictest of the process's group and those above it, in either kind of hierarchy.
#include <gtest/gtest.h>

#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_quota.h"
#include "support/cli_runner.h"
#include "thread_count.h"

namespace lumq {

namespace {

// Checks the processor count derived from control group limits, first on made-up trees and then,
// on Linux, on a real group. Each table case writes its limit files under a fresh scratch root and
// passes that root, with the text of a group list, to cpu_quota_processors. The real test creates
// a group, arranges its own way back, sets the limits, joins, and then compares both the quota and
// the usable processor count.
struct limit_file {
    const char* path;  // below where the groups are mounted
    const char* content;
};

// Parent directories are made first because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the content is written out before the caller goes on.
void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// A file that cannot be opened reads as an empty string, so callers have to check for what they
// expect to find.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(CpuQuota, CountsTheStrictestLimitOnTheGroupAndThoseAbove) {
    // An expected count of 0 means that no limit applies, whether none is set or the files give no
    // usable one. Otherwise it is quota divided by period, rounded down but at least 1: 350000 /
    // 100000 gives 3, and 50000 / 100000 gives 1.
    const struct {
        const char* name;
        const char* cgroups;  // as /proc/self/cgroup has them
        std::vector<limit_file> files;
        long processors;
    } cases[] = {
        {"unified: two processors", "0::/ci/job\n", {{"ci/job/cpu.max", "200000 100000\n"}}, 2},
        {"unified: no limit", "0::/ci/job\n", {{"ci/job/cpu.max", "max 100000\n"}}, 0},
        {"unified: the parent's is stricter",
         "0::/ci/job\n",
         {{"ci/job/cpu.max", "max 100000\n"}, {"ci/cpu.max", "350000 100000\n"}},
         3},
        {"unified: the group's is stricter",
         "0::/ci/job\n",
         {{"ci/job/cpu.max", "100000 100000\n"}, {"ci/cpu.max", "800000 100000\n"}},
         1},
        {"less than one processor counts as one", "0::/a\n", {{"a/cpu.max", "50000 100000\n"}}, 1},
        {"a part of one is left out", "0::/a\n", {{"a/cpu.max", "250000 100000\n"}}, 2},
        {"a container's own group at the top", "0::/\n", {{"cpu.max", "400000 100000\n"}}, 4},
        {"cpu controller: three processors",
         "4:cpu,cpuacct:/docker/f00d\n0::/\n",
         {{"cpu/docker/f00d/cpu.cfs_quota_us", "300000\n"},
          {"cpu/docker/f00d/cpu.cfs_period_us", "100000\n"}},
         3},
        {"cpu controller: no limit",
         "4:cpu,cpuacct:/a\n",
         {{"cpu/a/cpu.cfs_quota_us", "-1\n"}, {"cpu/a/cpu.cfs_period_us", "100000\n"}},
         0},
        {"cpu controller: the container's group at the mount's top",
         "4:cpu,cpuacct:/docker/f00d\n",
         {{"cpu/cpu.cfs_quota_us", "200000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
         2},
        {"cpu controller: mounted by all its controllers' names",
         "4:cpu,cpuacct:/a\n",
         {{"cpu,cpuacct/a/cpu.cfs_quota_us", "200000\n"},
          {"cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"}},
         2},
        {"a group outside the namespace", "0::/../other\n", {{"cpu.max", "100000 100000\n"}}, 0},
        {"another controller's group does not count",
         "5:cpuset:/a\n",
         {{"cpu/a/cpu.cfs_quota_us", "100000\n"}, {"cpu/a/cpu.cfs_period_us", "100000\n"}},
         0},
        {"both kinds: the stricter",
         "4:cpu:/a\n0::/a\n",
         {{"cpu/a/cpu.cfs_quota_us", "500000\n"},
          {"cpu/a/cpu.cfs_period_us", "100000\n"},
          {"a/cpu.max", "200000 100000\n"}},
         2},
        {"no limit files", "0::/a\n4:cpu:/a\n", {}, 0},
        {"not a number", "0::/a\n", {{"a/cpu.max", "two 100000\n"}}, 0},
        {"a period of 0", "0::/a\n", {{"a/cpu.max", "100000 0\n"}}, 0},
        {"an empty file", "0::/a\n", {{"a/cpu.max", ""}}, 0},
        {"a quota without its period", "4:cpu:/a\n", {{"cpu/a/cpu.cfs_quota_us", "100000\n"}}, 0},
        {"not a group list", "garbage\n", {{"cpu.max", "100000 100000\n"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one case's limit files from being found by the next.
        scratch_directory dir;
        const std::filesystem::path root = std::filesystem::path(dir.path()) / "groups";
        // Made here as well as by write_file, so that the root exists even in the case that lists
        // no files.
        std::filesystem::create_directories(root);
        for (const limit_file& file : c.files) write_file(root / file.path, file.content);
        EXPECT_EQ(cpu_quota_processors(c.cgroups, root.string()), c.processors);
    }
}

#if defined(__linux__)
// The real thing where the test may make a group: the process moved into one limited to two
// processors' worth of time starts at most two threads, and is moved back after.
TEST(CpuQuota, AGroupLimitedToTwoProcessorsGetsAtMostTwoThreads) {
    const std::string base = "/sys/fs/cgroup/cpu";
    // Root alone is not enough: the quota file must also be there and writable, which it is not
    // where the cpu controller is mounted elsewhere or only the unified hierarchy is in use.
    if (::geteuid() != 0 || ::access((base + "/cpu.cfs_quota_us").c_str(), W_OK) != 0)
        GTEST_SKIP() << "needs root and the cpu controller mounted at " << base;
    // The group the process is in now, to go back to.
    std::string home;
    std::istringstream lines(read_file("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        // A line has the form number:controllers:path. In "4:cpu,cpuacct:/a" the colons are at 1
        // and 13, so the controllers are the 11 characters from 2 and the path starts at 14.
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // The commas added at both ends make this match a whole name, so "cpuset" or "cpuacct"
        // alone is not taken for "cpu".
        if (("," + controllers + ",").find(",cpu,") != std::string::npos)
            home = line.substr(second + 1);
    }
    ASSERT_FALSE(home.empty());
    // The process id keeps test processes running at the same time from choosing the same group.
    const std::string group = base + "/lumq-test-" + std::to_string(::getpid());
    ASSERT_TRUE(std::filesystem::create_directory(group));
    // Built before the process moves, so its destructor also runs when a later ASSERT returns
    // early. A home of "/" is dropped from the path to avoid a double slash.
    struct leaving {
        std::string home_procs;
        std::string group;
        ~leaving() {
            // The process must leave first, since a group that still holds processes cannot be
            // removed.
            std::ofstream(home_procs) << ::getpid() << "\n";
            std::filesystem::remove(group);
        }
    } leave{base + (home == "/" ? "" : home) + "/cgroup.procs", group};
    // A quota of 200000 in each period of 100000 is two processors' worth, set before the process
    // joins.
    std::ofstream(group + "/cpu.cfs_period_us") << "100000\n";
    std::ofstream(group + "/cpu.cfs_quota_us") << "200000\n";
    std::ofstream(group + "/cgroup.procs") << ::getpid() << "\n";
    // The stream writes above fail silently, so this confirms that the move really happened.
    ASSERT_NE(read_file("/proc/self/cgroup").find("/lumq-test-"), std::string::npos);

    EXPECT_EQ(cpu_quota_processors(), 2);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Process id 0 asks for the calling thread's own mask.
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // The quota is only one bound: with 8 processors online and 4 allowed the answer is 2, but
    // with 1 allowed it is 1. The 2L and the cast give std::min a list of one type.
    EXPECT_EQ(usable_processors(), std::min({2L, online, static_cast<long>(CPU_COUNT(&allowed))}));
}
#endif

}  // namespace

}  // namespace lumq
