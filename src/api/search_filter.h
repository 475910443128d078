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
    std::array<uint8_t, 256> group_ends{};
    std::array<uint8_t, 256> group_starts{};
    // The same sets made once for the vector paths: for HOLDS, ENDS and STARTS, a bit per (high
    // nibble, low nibble) looked up by the low nibble, for high nibbles below 8 and from 8 on,
    // each 16 bytes twice over.
    alignas(32) std::array<std::array<unsigned char, 32>, 3> low_sets{};
    alignas(32) std::array<std::array<unsigned char, 32>, 3> high_sets{};
    // How far a match through a candidate reaches outside the candidate's code: at most
    // `reach_before` bytes before it and `reach_after` after it (a pattern's bytes before its
    // chosen pair, and after the pair's first byte).
    size_t reach_before = 0;
    size_t reach_after = 0;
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

}  // namespace lumq
