// pair_table: the 4000-entry table of adjacent byte pairs that picks each step's top pair,
// and the live counts of the text from which the engine reproduces it.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

constexpr int32_t MAX_PAIRS = 4000;

struct pair_entry {
    uint8_t first = 0;
    uint8_t second = 0;
    uint32_t count = 0;  // occurrences at the latest count, 0 once the pair became a code
};

// The key orders entries by second byte, then first.
constexpr uint16_t pair_key(unsigned first, unsigned second) {
    return static_cast<uint16_t>(first + 256 * second);
}

struct pair_table {
    std::array<pair_entry, MAX_PAIRS> entries{};  // the first `used`, in ascending key order
    int32_t used = 0;
    uint32_t dropped = 0;  // occurrences the latest count left out because the table was full
};

// Counts of the text as it stands now, kept up to date by every edit the engine makes, so a
// step never has to count the whole text again.
struct live_counts {
    std::array<uint32_t, 65536> pair_count{};  // by key; pairs touching a line feed not counted
    std::array<uint8_t, 65536> entered{};      // 1 when the key holds an entry of the table
    std::array<uint32_t, 256> byte_count{};
    // Keys that occur and hold no entry, waiting for room in the table; may also list keys
    // that have since gone or been entered, which the next count sweeps out.
    std::vector<uint16_t> waiting;
    std::array<uint8_t, 65536> listed{};  // 1 while the key is in `waiting`
    // Sum over every adjacent pair (line feeds included) of a fixed 64-bit value of the pair:
    // with the length and the definitions it fingerprints a state of the text.
    uint64_t pairs_fingerprint = 0;
};

// Lists every key that occurs and holds no entry, from the counts alone.
void rebuild_waiting(live_counts& live);
