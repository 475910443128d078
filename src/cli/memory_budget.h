// memory_budget: how much memory the files of a run compressed side by side may take together.
#pragma once
#include <cstdint>
#include <string>

namespace lumq {

// Bytes still free under this process's control group memory limit (the unified hierarchy's
// memory.max less memory.current, or the older controller's memory.limit_in_bytes less
// memory.usage_in_bytes), the strictest of its group and those above it; negative when no
// limit is set or none can be told. `cgroups` is the text of /proc/self/cgroup, the groups'
// file system mounted at `root`.
int64_t control_group_memory_room(const std::string& cgroups, const std::string& root);

// The lowest of: half the physical memory, the room left under the address-space and data
// limits (RLIMIT_AS, RLIMIT_DATA) as the process stands now, and the room in its control
// group; UINT64_MAX when none of them can be told.
uint64_t memory_budget();

}  // namespace lumq
