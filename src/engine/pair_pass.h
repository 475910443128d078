// pair_pass: the step's pass over one stretch of text, replacing a pair and tallying the pairs
// its occurrences had with their neighbours, a vector at a time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace lumq {

// What a pass did to the pairs around the occurrences it replaced, by the neighbouring byte,
// so the live counts can be brought up to date once per stretch instead of once per edit.
// Every occurrence at i is counted as if alone: `left[x]` once for the pair (x, first) before
// it (x the old byte at i - 1), `right[y]` once for (second, y) after it (y the old byte at
// i + 2); `adjacent` counts the occurrences that begin right where the previous one ended,
// whose shared pair the merge puts right.
struct pass_tally {
    std::array<uint32_t, 256> left{};
    std::array<uint32_t, 256> right{};
    uint32_t adjacent = 0;
    uint32_t replaced = 0;
    uint64_t hash = 0;    // what the old text's blocks wholly inside the stretch add (state_hash)
    bool hashing = true;  // whether the hash is wanted; without, it is left 0 and costs nothing
};

// Replaces the pair (first, second) by `code` in bytes[0, length), left to right without
// overlaps, moving the result down to bytes[0, result). Pairs reaching outside the stretch are
// not tallied. Reads and writes only bytes[0, length); what it leaves after the result is
// undefined. `logical_start` is where the stretch begins in the whole text, which places the
// hash's blocks.
size_t replace_pair_in_stretch(unsigned char* bytes, size_t length, unsigned char first,
                               unsigned char second, unsigned char code, pass_tally& tally,
                               uint64_t logical_start);

}  // namespace lumq
