// memory_budget: the memory files side by side may take is the lowest of the physical memory,
// the process's limits and its control group's room, read from either kind of hierarchy.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory_budget.h"
#include "support/cli_runner.h"

namespace lumq {

namespace {

struct limit_file {
    const char* path;  // below where the groups are mounted
    const char* content;
};

TEST(MemoryBudget, CountsTheRoomLeftUnderTheStrictestGroupLimit) {
    const struct {
        const char* name;
        const char* cgroups;  // as /proc/self/cgroup has them
        std::vector<limit_file> files;
        int64_t room;
    } cases[] = {
        {"unified: a limit and what is used",
         "0::/ci/job\n",
         {{"ci/job/memory.max", "104857600\n"}, {"ci/job/memory.current", "4857600\n"}},
         100000000},
        {"unified: no limit", "0::/ci/job\n", {{"ci/job/memory.max", "max\n"}}, -1},
        {"unified: the parent's room is smaller",
         "0::/ci/job\n",
         {{"ci/job/memory.max", "max\n"},
          {"ci/job/memory.current", "1000\n"},
          {"ci/memory.max", "50000\n"},
          {"ci/memory.current", "30000\n"}},
         20000},
        {"unified: more used than the limit leaves no room",
         "0::/a\n",
         {{"a/memory.max", "1000\n"}, {"a/memory.current", "5000\n"}},
         0},
        {"unified: a limit without its use counts whole",
         "0::/a\n",
         {{"a/memory.max", "7000\n"}},
         7000},
        {"a container's own group at the top", "0::/\n", {{"memory.max", "9000\n"}}, 9000},
        {"memory controller: a limit",
         "4:memory:/docker/f00d\n0::/\n",
         {{"memory/docker/f00d/memory.limit_in_bytes", "268435456\n"},
          {"memory/docker/f00d/memory.usage_in_bytes", "68435456\n"}},
         200000000},
        {"memory controller: no limit is a number near 2^63",
         "4:memory:/a\n",
         {{"memory/a/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/a/memory.usage_in_bytes", "12345\n"}},
         -1},
        {"memory controller: the container's group at the mount's top",
         "4:memory:/process_api/f00d\n",
         {{"memory/memory.limit_in_bytes", "3000000\n"},
          {"memory/memory.usage_in_bytes", "1000000\n"}},
         2000000},
        {"another controller's group does not count",
         "5:cpuset:/a\n",
         {{"memory/a/memory.limit_in_bytes", "1000\n"}},
         -1},
        {"both kinds: the smaller room",
         "4:memory:/a\n0::/a\n",
         {{"memory/a/memory.limit_in_bytes", "900000\n"}, {"a/memory.max", "800000\n"}},
         800000},
        {"not a number", "0::/a\n", {{"a/memory.max", "lots\n"}}, -1},
        {"no limit files", "0::/a\n4:memory:/a\n", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir;
        const std::filesystem::path root = std::filesystem::path(dir.path()) / "groups";
        std::filesystem::create_directories(root);
        for (const limit_file& file : c.files) {
            std::filesystem::create_directories((root / file.path).parent_path());
            std::ofstream(root / file.path) << file.content;
        }
        EXPECT_EQ(control_group_memory_room(c.cgroups, root.string()), c.room);
    }
}

// The process's own limits count with what it already uses: under an address-space limit 100 MB
// above the space mapped now, the budget is at most those 100 MB.
TEST(MemoryBudget, KeepsWithinTheAddressSpaceLimit) {
    std::ifstream statm("/proc/self/statm");
    uint64_t mapped_pages = 0;
    if (!(statm >> mapped_pages)) GTEST_SKIP() << "no /proc/self/statm";
    const uint64_t mapped = mapped_pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    if (before.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "an address-space limit is set already";
    struct rlimit lowered = before;
    lowered.rlim_cur = mapped + (100u << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    const uint64_t limited = memory_budget();
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_LE(limited, uint64_t{100} << 20);
    EXPECT_GT(limited, uint64_t{50} << 20);
}

#if defined(__linux__)
// The real thing where the test may make a group: the process moved into a group of the older
// memory controller limited to 256 MB gets a budget within the limit, and is moved back after.
TEST(MemoryBudget, AGroupsMemoryLimitBoundsTheBudget) {
    const std::string base = "/sys/fs/cgroup/memory";
    if (::geteuid() != 0 || ::access((base + "/memory.limit_in_bytes").c_str(), W_OK) != 0)
        GTEST_SKIP() << "needs root and the memory controller mounted at " << base;
    std::string home;
    std::ifstream cgroups("/proc/self/cgroup");
    for (std::string line; std::getline(cgroups, line);) {
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        if (line.substr(first + 1, second - first - 1) == "memory") home = line.substr(second + 1);
    }
    ASSERT_FALSE(home.empty());
    const std::string group = base + "/lumq-test-" + std::to_string(::getpid());
    ASSERT_TRUE(std::filesystem::create_directory(group));
    // Back to the group it came from (its folder, where the namespace shows it, else the top).
    std::string home_folder = base + (home == "/" ? "" : home);
    if (!std::filesystem::exists(home_folder)) home_folder = base;
    struct leaving {
        std::string home_procs;
        std::string group;
        ~leaving() {
            std::ofstream(home_procs) << ::getpid() << "\n";
            std::filesystem::remove(group);
        }
    } leave{home_folder + "/cgroup.procs", group};
    const uint64_t limit = uint64_t{256} << 20;
    std::ofstream(group + "/memory.limit_in_bytes") << limit << "\n";
    std::ofstream(group + "/cgroup.procs") << ::getpid() << "\n";
    std::ifstream now("/proc/self/cgroup");
    const std::string listed((std::istreambuf_iterator<char>(now)),
                             std::istreambuf_iterator<char>());
    if (listed.find("/lumq-test-") == std::string::npos)
        GTEST_SKIP() << "the process could not be moved into the group";
    EXPECT_LE(memory_budget(), limit);
}
#endif

}  // namespace

}  // namespace lumq
