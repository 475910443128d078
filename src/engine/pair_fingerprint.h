// pair_fingerprint: a fixed pseudo-random 64-bit value for each pair of bytes.
#pragma once
#include <array>
#include <cstdint>

namespace lumq {

namespace fingerprint_detail {

constexpr uint64_t splitmix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::array<uint64_t, 256> make_table(uint64_t salt) {
    std::array<uint64_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) table[v] = splitmix(salt * 256 + v) | 1;
    return table;
}

inline constexpr std::array<uint64_t, 256> LEFT = make_table(1);
inline constexpr std::array<uint64_t, 256> RIGHT = make_table(2);

}  // namespace fingerprint_detail

// A product of two random odd values: summed over the pairs of a text it is a random bilinear
// form of the pair-count matrix, and two small tables stay in the first-level cache.
inline uint64_t pair_fingerprint(unsigned first, unsigned second) {
    return fingerprint_detail::LEFT[first] * fingerprint_detail::RIGHT[second];
}

}  // namespace lumq
