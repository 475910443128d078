// fold_scan: the search for places where a cleanup fold may start, plain and a vector at a time,
// both derived from the cleanup table.
//
// A place is tested by its first bytes, up to WINDOW of them. The search strings are grouped by
// their first byte; a group takes the bytes its strings have second and third, and a place is a
// candidate when its first byte starts a group and the next ones are among the group's (a
// group with a string shorter than the window asks nothing of the bytes past it). That finds
// every occurrence and a few places more (". *" for one), which the folds then pass over.
#include "fold_scan.h"

#include <array>
#include <cstring>
#include <utility>

#include "cleanup_table.h"
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

constexpr size_t WINDOW = 3;

struct window_group {
    unsigned char first = 0;
    size_t window = WINDOW;  // the bytes a place needs: the group's shortest string, or WINDOW
    // The bytes allowed at offsets 1 and 2 of the window, count of them 0 where any will do.
    std::array<unsigned char, 256> next[WINDOW - 1]{};
    size_t next_count[WINDOW - 1]{};
};

constexpr size_t search_length(const char* search) {
    return std::char_traits<char>::length(search);
}

constexpr size_t count_groups() {
    bool seen[256] = {};
    size_t count = 0;
    for (const cleanup_fold& fold : CLEANUP_TABLE) {
        const auto first = static_cast<unsigned char>(fold.search[0]);
        if (!seen[first]) ++count;
        seen[first] = true;
    }
    return count;
}

constexpr size_t GROUP_TOTAL = count_groups();

constexpr std::array<window_group, GROUP_TOTAL> make_groups() {
    std::array<window_group, GROUP_TOTAL> groups{};
    size_t count = 0;
    for (const cleanup_fold& fold : CLEANUP_TABLE) {
        const auto first = static_cast<unsigned char>(fold.search[0]);
        size_t g = 0;
        while (g < count && groups[g].first != first) ++g;
        if (g == count) {
            groups[g].first = first;
            ++count;
        }
        groups[g].window = std::min(groups[g].window, search_length(fold.search));
    }
    // A group's next bytes are asked for only within its window.
    for (const cleanup_fold& fold : CLEANUP_TABLE) {
        size_t g = 0;
        while (groups[g].first != static_cast<unsigned char>(fold.search[0])) ++g;
        window_group& group = groups[g];
        for (size_t offset = 1; offset < group.window; ++offset) {
            const auto byte = static_cast<unsigned char>(fold.search[offset]);
            size_t& n = group.next_count[offset - 1];
            size_t k = 0;
            while (k < n && group.next[offset - 1][k] != byte) ++k;
            if (k == n) group.next[offset - 1][n++] = byte;
        }
    }
    return groups;
}

constexpr std::array<window_group, GROUP_TOTAL> GROUPS = make_groups();

// The group a byte starts, plus one; 0 for none.
constexpr std::array<unsigned char, 256> make_group_of() {
    std::array<unsigned char, 256> of{};
    for (size_t g = 0; g < GROUP_TOTAL; ++g)
        of[GROUPS[g].first] = static_cast<unsigned char>(g + 1);
    return of;
}

constexpr std::array<unsigned char, 256> GROUP_OF = make_group_of();
static_assert(GROUP_TOTAL < 256);

constexpr std::array<bool, 256> make_fold_bytes() {
    std::array<bool, 256> table{};
    for (const cleanup_fold& fold : CLEANUP_TABLE)
        for (const char* at = fold.search; *at != 0; ++at)
            table[static_cast<unsigned char>(*at)] = true;
    return table;
}

constexpr std::array<bool, 256> FOLD_BYTES = make_fold_bytes();

bool is_candidate(const unsigned char* at, size_t left) {
    const unsigned g = GROUP_OF[at[0]];
    if (g == 0) return false;
    const window_group& group = GROUPS[g - 1];
    if (left < group.window) return false;
    for (size_t offset = 1; offset < group.window; ++offset) {
        const size_t n = group.next_count[offset - 1];
        const unsigned char* allowed = group.next[offset - 1].data();
        if (n != 0 && std::memchr(allowed, at[offset], n) == nullptr) return false;
    }
    return true;
}

size_t find_plain(const unsigned char* bytes, size_t from, size_t length) {
    for (size_t at = from; at < length; ++at)
        if (is_candidate(bytes + at, length - at)) return at;
    return length;
}

#define LUMQ_KERNEL_FILE "fold_scan_kernel.h"
#include "vector_paths.h"

using find_function = size_t(const unsigned char*, size_t, size_t);

vector_choice<find_function> find_kernel{[](vector_features features) -> find_function* {
    return LUMQ_WIDEST_PATH(features, find_plain, find_candidate);
}};

}  // namespace

size_t find_fold_candidate(const unsigned char* bytes, size_t from, size_t length) {
    return find_kernel.get()(bytes, from, length);
}

// Wider than the candidate test: a lone space or '1' passes. apply_cleanups uses it to grow a
// candidate in both directions, so a search byte missing from the table would cut a stretch
// through the middle of an occurrence.
bool may_take_part_in_fold(unsigned char byte) { return FOLD_BYTES[byte]; }

}  // namespace lumq
