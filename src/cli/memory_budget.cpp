// memory_budget: physical memory, the process's limits and its control group's, whichever is
// lowest. Files side by side each hold their text and tables at once: counting only the
// physical memory, a run under `ulimit -v` or in a container with a memory limit started more
// files than fit and failed for memory where one at a time succeeds.
#include "memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "control_group.h"

namespace lumq {

namespace {

// A number of bytes a file holds alone on its first line; false for "max", -1 or anything else.
bool bytes_in(const std::string& path, int64_t& bytes) {
    std::string content;
    if (!read_whole(path, content)) return false;
    const std::vector<std::string_view> words = first_line_words(content);
    return words.size() == 1 && whole_number(words[0], bytes);
}

int64_t room_in_group(const std::string& folder, bool unified) {
    int64_t limit = 0;
    int64_t used = 0;
    // The older controller writes "no limit" as a number near 2^63, of 19 digits, which
    // whole_number refuses.
    if (!bytes_in(folder + (unified ? "/memory.max" : "/memory.limit_in_bytes"), limit)) return -1;
    if (!bytes_in(folder + (unified ? "/memory.current" : "/memory.usage_in_bytes"), used))
        used = 0;
    return std::max<int64_t>(0, limit - used);
}

// The pages of the process's address space and of its data (with the stacks), from
// /proc/self/statm; false where it cannot be read.
bool pages_in_use(uint64_t& total, uint64_t& data) {
    std::string content;
    if (!read_whole("/proc/self/statm", content)) return false;
    const std::vector<std::string_view> words = first_line_words(content);
    int64_t size = 0, data_pages = 0;
    if (words.size() < 6 || !whole_number(words[0], size) || !whole_number(words[5], data_pages))
        return false;
    total = static_cast<uint64_t>(size);
    data = static_cast<uint64_t>(data_pages);
    return true;
}

void keep_lower(uint64_t& budget, uint64_t limit) { budget = std::min(budget, limit); }

}  // namespace

int64_t control_group_memory_room(const std::string& cgroups, const std::string& root) {
    return strictest_group_limit(cgroups, root, "memory", room_in_group);
}

uint64_t memory_budget() {
    uint64_t budget = UINT64_MAX;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0)
        keep_lower(budget, static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 2);
    uint64_t total_pages = 0, data_pages = 0;
    const bool known = page_size > 0 && pages_in_use(total_pages, data_pages);
    const uint64_t page = page_size > 0 ? static_cast<uint64_t>(page_size) : 4096;
    const auto room_under = [&](int resource, uint64_t used_pages) {
        struct rlimit limit {};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
        const uint64_t used = known ? used_pages * page : 0;
        const uint64_t allowed = static_cast<uint64_t>(limit.rlim_cur);
        keep_lower(budget, allowed > used ? allowed - used : 0);
    };
    room_under(RLIMIT_AS, total_pages);
#ifdef RLIMIT_DATA
    room_under(RLIMIT_DATA, data_pages);
#endif
#if defined(__linux__)
    std::string cgroups;
    if (read_whole("/proc/self/cgroup", cgroups)) {
        const int64_t room = control_group_memory_room(cgroups, "/sys/fs/cgroup");
        if (room >= 0) keep_lower(budget, static_cast<uint64_t>(room));
    }
#endif
    return budget;
}

}  // namespace lumq
