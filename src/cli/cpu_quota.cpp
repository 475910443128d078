// cpu_quota: how many processors' worth of time the system's CPU controller grants this process.
//
// A container given two processors' worth of time (a CPU limit of 2) still sees every processor
// online and may run on any of them. A thread for each would spend the quota in a fraction of
// each period and then wait, all of them, for the next, and a step waits for its slowest
// thread: so the limit counts as a number of processors. Both kinds of control group are read:
// the unified one (cpu.max, "max" or "QUOTA PERIOD") and the older CPU controller
// (cpu.cfs_quota_us, -1 for none, over cpu.cfs_period_us). A group's limit binds the groups
// below it, so the process's group and every one above it, up to the mount, count. The usual
// mount places are taken as they are: reading the mount table would cost more than all the rest.
#include "cpu_quota.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control_group.h"

namespace lumq {

namespace {

// The limit one group's files set, in whole processors; 0 for none.
long limit_of_group(const std::string& folder, bool unified) {
    std::string content;
    int64_t quota = 0;
    int64_t period = 0;
    if (unified) {
        if (!read_whole(folder + "/cpu.max", content)) return 0;
        const std::vector<std::string_view> words = first_line_words(content);
        if (words.size() != 2 || !whole_number(words[0], quota) || !whole_number(words[1], period))
            return 0;  // "max": no limit
    } else {
        if (!read_whole(folder + "/cpu.cfs_quota_us", content)) return 0;
        const std::vector<std::string_view> quota_words = first_line_words(content);
        if (quota_words.size() != 1 || !whole_number(quota_words[0], quota)) return 0;  // -1
        if (!read_whole(folder + "/cpu.cfs_period_us", content)) return 0;
        const std::vector<std::string_view> period_words = first_line_words(content);
        if (period_words.size() != 1 || !whole_number(period_words[0], period)) return 0;
    }
    if (quota <= 0 || period <= 0) return 0;
    const int64_t processors = quota / period;
    return processors < 1 ? 1 : static_cast<long>(processors);
}

}  // namespace

long cpu_quota_processors(const std::string& cgroups, const std::string& root) {
    const int64_t strictest =
        strictest_group_limit(cgroups, root, "cpu", [](const std::string& folder, bool unified) {
            const long processors = limit_of_group(folder, unified);
            return processors > 0 ? int64_t{processors} : int64_t{-1};
        });
    return strictest > 0 ? static_cast<long>(strictest) : 0;
}

long cpu_quota_processors() {
#if defined(__linux__)
    std::string cgroups;
    if (!read_whole("/proc/self/cgroup", cgroups)) return 0;
    return cpu_quota_processors(cgroups, "/sys/fs/cgroup");
#else
    return 0;
#endif
}

}  // namespace lumq
