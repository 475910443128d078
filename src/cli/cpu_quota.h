// cpu_quota: how many processors' worth of time the system's CPU controller grants this process.
#pragma once
#include <string>

namespace lumq {

// Whole processors the CPU time limit of this process's control group allows (its quota over
// its period, rounded down, at least 1), the strictest of its group and the groups above it;
// 0 when no limit is set or none can be told (no such controller, unreadable files).
long cpu_quota_processors();

// The same from the text of /proc/self/cgroup, with the control groups' file system mounted at
// `root` (/sys/fs/cgroup on the real system; tests give a folder of their own).
long cpu_quota_processors(const std::string& cgroups, const std::string& root);

}  // namespace lumq
