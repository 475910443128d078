// control_group: the files of the control groups, read as the limits they set.
//
// A group's limit binds the groups below it, so the process's group and every one above it, up
// to the mount, count. The usual mount places are taken as they are: reading the mount table
// would cost more than all the rest.
#include "control_group.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumq {

namespace {

// More than any real group list or limit file holds: a longer one is not read at all.
constexpr size_t MOST_READ = size_t{1} << 20;

// The lines of a text, without their line feeds.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The words of a line, between spaces and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

// Whether the comma-separated `list` holds `item`.
bool has_item(std::string_view list, std::string_view item) {
    while (true) {
        const size_t comma = list.find(',');
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

// Keeps in `strictest` the lower of two limits, a negative one standing for none.
void keep_stricter(int64_t& strictest, int64_t limit) {
    if (limit >= 0 && (strictest < 0 || limit < strictest)) strictest = limit;
}

// The strictest limit on the group at `path` (as /proc/self/cgroup names it) and on those
// above it, the hierarchy mounted at `base`. Inside a container the mount's top is often the
// container's own group, named by a longer path outside: the folders that path names then do
// not exist, and going up reaches the top, which holds the container's limit.
int64_t limit_in_hierarchy(const std::string& base, bool unified, std::string_view path,
                           const group_limit& limit_of) {
    std::string folder = base;
    if (path != "/") folder += path;
    int64_t strictest = -1;
    while (true) {
        keep_stricter(strictest, limit_of(folder, unified));
        if (folder.size() <= base.size()) break;
        folder.resize(std::max(folder.rfind('/'), base.size()));
    }
    return strictest;
}

}  // namespace

// The whole of a small file, or false if it cannot be read.
bool read_whole(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    bool complete = false;
    while (content.size() <= MOST_READ) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return complete;
}

// The words of a text's first line; none for an empty text.
std::vector<std::string_view> first_line_words(std::string_view text) {
    return words_of(text.substr(0, text.find('\n')));
}

// The whole number `word` holds, and nothing else; false if it holds anything else.
bool whole_number(std::string_view word, int64_t& value) {
    if (word.empty() || word.size() > 18) return false;
    value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

int64_t strictest_group_limit(const std::string& cgroups, const std::string& root,
                              std::string_view controller, const group_limit& limit_of) {
    int64_t strictest = -1;
    for (const std::string_view line : lines_of(cgroups)) {
        // hierarchy:controllers:path, the path being the rest of the line.
        const size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        const bool unified = id == "0" && controllers.empty();
        if (!unified && !has_item(controllers, controller)) continue;
        // A group outside the process's namespace shows as a path that climbs out of it.
        if (path.find("/..") != std::string_view::npos) continue;
        // Where the system mounts them: the unified hierarchy at the top, an older controller
        // in a folder of its own, or one named for all the controllers it shares
        // (cpu,cpuacct) where no link by the name of the first stands for it.
        std::string base = root;
        if (!unified) {
            base = root + "/" + std::string(controller);
            const std::string shared = root + "/" + std::string(controllers);
            if (controllers != controller && ::access(base.c_str(), F_OK) != 0) base = shared;
        }
        keep_stricter(strictest, limit_in_hierarchy(base, unified, path, limit_of));
    }
    return strictest;
}

}  // namespace lumq
