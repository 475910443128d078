// pair_table: the 4000-entry table of adjacent byte pairs that picks each step's top pair.
#pragma once
#include <array>
#include <cstdint>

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

struct pair_table {
    std::array<pair_entry, MAX_PAIRS> entries{};  // the first `used`, in ascending key order
    int32_t used = 0;
    uint32_t dropped = 0;  // occurrences the latest count left out because the table was full
};

// Removes the hundredth with the lowest counts of a full table, by the counts the latest count
// left in it; does nothing to a table with room. Until the next count nothing else changes them,
// so it may run while the text is being edited.
void evict_if_full(pair_table& pairs, live_counts& live);

// Brings the table to the state the latest count leaves it in; returns the top entry's index,
// or -1 when the table is empty.
// `stretches`, when given and split, says where the text's bytes are.
int32_t count_pairs(pair_table& pairs, live_counts& live, const text_buffer& text,
                    const text_stretches* stretches = nullptr);

}  // namespace lumq
