// control_group: the limits the system's control groups set on this process, read from their
// files: the strictest of the process's own group and every group above it, in each hierarchy
// that holds the controller (the unified one, or the older controller's own).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumq {

// The whole of a small file, or false if it cannot be read.
bool read_whole(const std::string& path, std::string& content);

// The words of a text's first line, between spaces and tabs; none for an empty text.
std::vector<std::string_view> first_line_words(std::string_view text);

// The whole number `word` holds, of at most 18 digits, and nothing else; false otherwise.
bool whole_number(std::string_view word, int64_t& value);

// What one group's files set: its limit, or a negative value for none.
using group_limit = std::function<int64_t(const std::string& folder, bool unified)>;

// The lowest limit `limit_of` finds on the groups of `controller` that `cgroups` (the text of
// /proc/self/cgroup) places the process in, and those above them, with the groups' file system
// mounted at `root` (/sys/fs/cgroup on the real system); negative when none is set.
int64_t strictest_group_limit(const std::string& cgroups, const std::string& root,
                              std::string_view controller, const group_limit& limit_of);

}  // namespace lumq
