// pair_fingerprint: a fixed pseudo-random 64-bit value for each pair of bytes.
#pragma once
#include <cstdint>

// The splitmix64 finaliser: the same on every platform, well spread for every input.
inline uint64_t pair_fingerprint(unsigned first, unsigned second) {
    uint64_t z = (static_cast<uint64_t>(first) << 8 | second) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
