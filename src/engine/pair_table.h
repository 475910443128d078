// pair_table: the 4000-entry table of adjacent byte pairs that picks each step's top pair.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "live_counts.h"
#include "text_buffer.h"
#include "text_stretches.h"

namespace lumq {

constexpr int32_t MAX_PAIRS = 4000;

struct pair_entry {
    uint8_t first = 0;
    uint8_t second = 0;
    uint32_t count = 0;  // occurrences at the latest count, 0 once the pair became a code
};

// The keys that will wait at the next count whose first occurrences come first, found while
// the step's pass still ran elsewhere, so that the count need not read the text as far.
struct early_admission {
    bool ready = false;          // whether the rest holds for the text as the next count finds it
    size_t looked = 0;           // the pairs that start before it were looked through
    std::vector<uint16_t> keys;  // the waiting keys among those, by first occurrence, at most
                                 // the room the table has
};

struct pair_table {
    std::array<pair_entry, MAX_PAIRS> entries{};  // the first `used`, in ascending key order
    int32_t used = 0;
    uint32_t dropped = 0;  // occurrences the latest count left out because the table was full
    early_admission early;
    // The eviction takes its entries from those with counts below this, when enough are.
    uint32_t evict_bound = 64;
};

// Removes the hundredth with the lowest counts of a full table, by the counts the latest count
// left in it; does nothing to a table with room. Until the next count nothing else changes them,
// so it may run while the text is being edited.
void evict_if_full(pair_table& pairs, live_counts& live);

// After evict_if_full, while nothing but `live`'s counts and the last byte of bytes[0, length)
// will change before the next count: finds there that count's first admissions, in
// pairs.early. The next count uses them when the room is short, and forgets them either way.
void find_early_admissions(pair_table& pairs, const live_counts& live, const unsigned char* bytes,
                           size_t length);

// Brings the table to the state the latest count leaves it in; returns the top entry's index,
// or -1 when the table is empty.
// `stretches`, when given and split, says where the text's bytes are.
int32_t count_pairs(pair_table& pairs, live_counts& live, const text_buffer& text,
                    const text_stretches* stretches = nullptr);

}  // namespace lumq
