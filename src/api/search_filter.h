// search_filter: where in compressed bytes a match of a pattern set may lie, found fast.
//
// A match covers some chosen pair of adjacent bytes of its pattern. Either one code's expansion
// holds that pair, or the first byte ends a code and the second starts the next. So the
// positions worth verifying are the codes that hold a chosen pair (or a one-byte pattern's
// byte) and the codes that end in a first byte followed by one that starts with the second.
// Each pattern's pair is the one the sampled text makes rarest. Wider vector levels test 16 or
// 32 bytes at a time; all levels find the same positions.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumq {

struct code_filter {
    static constexpr uint8_t HOLDS = 1;   // the code's expansion holds a chosen pair
    static constexpr uint8_t ENDS = 2;    // it ends in a chosen pair's first byte
    static constexpr uint8_t STARTS = 4;  // it starts with that pair's second byte

    bool active = false;  // false: the set holds an empty pattern, every position may match
    std::array<uint8_t, 256> kind{};
    // The same by group of patterns (pattern i in group i % 8): a bit per group whose pair the
    // code holds, ends or starts. An ending code makes a candidate only with a starting code
    // of the same group, which the union alone (kind) cannot tell.
    std::array<uint8_t, 256> group_holds{};
    std::array<uint8_t, 256> group_ends{};
    std::array<uint8_t, 256> group_starts{};
    // The same sets made once for the vector paths: for HOLDS, ENDS and STARTS, a bit per (high
    // nibble, low nibble) looked up by the low nibble, for high nibbles below 8 and from 8 on,
    // each 16 bytes twice over.
    alignas(32) std::array<std::array<unsigned char, 32>, 3> low_sets{};
    alignas(32) std::array<std::array<unsigned char, 32>, 3> high_sets{};
    // How far a match of a group's pattern through a candidate reaches outside the
    // candidate's code: at most the pattern's bytes before its chosen pair, and after the
    // pair's first byte.
    std::array<size_t, 8> group_reach_before{};
    std::array<size_t, 8> group_reach_after{};
    // The byte values that are HOLDS or ENDS, where they are few (values_count <= 8).
    std::array<unsigned char, 8> values{};
    size_t values_count = 0;
};

// `patterns` folded already where `ignore_case`; `definitions` as they stand. `sample` is some
// of the compressed text, which only steers the choice of pairs.
code_filter make_code_filter(const std::vector<std::string>& patterns, bool ignore_case,
                             const std::array<std::string, 256>& definitions,
                             const unsigned char* sample, size_t sample_length);

// The first position in [from, end) that may start a code of a match as above, or `end`.
const unsigned char* next_candidate(const code_filter& filter, const unsigned char* from,
                                    const unsigned char* end);

// How far a match through the candidate at `at` (from next_candidate) reaches before and after
// its code, by the groups whose pairs it holds or starts.
inline void candidate_reach(const code_filter& filter, const unsigned char* at,
                            const unsigned char* end, size_t& before, size_t& after) {
    unsigned groups = filter.group_holds[*at];
    if (at + 1 != end) groups |= filter.group_ends[*at] & filter.group_starts[at[1]];
    before = after = 0;
    for (; groups != 0; groups &= groups - 1) {
        const auto g = static_cast<size_t>(__builtin_ctz(groups));
        if (filter.group_reach_before[g] > before) before = filter.group_reach_before[g];
        if (filter.group_reach_after[g] > after) after = filter.group_reach_after[g];
    }
}

}  // namespace lumq
