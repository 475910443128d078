// live_counts: the byte and pair counts of the text as it stands now, kept up to date by every
// edit the engine makes, so a step never has to count the whole text again.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "definition_table.h"
#include "step_workers.h"
#include "text_buffer.h"
#include "zeroed_table.h"

namespace lumq {

// The key orders pairs by second byte, then first.
constexpr uint16_t pair_key(unsigned first, unsigned second) {
    return static_cast<uint16_t>(first + 256 * second);
}

// The tables by key are zeroed_tables, on one mapping: a short text, the common case, touches
// few of their pages.
struct live_counts {
    live_counts();

    zeroed_pages key_pages;                    // holds the three tables by key
    zeroed_table<uint32_t, 65536> pair_count;  // by key; pairs touching a line feed not counted
    zeroed_table<uint8_t, 65536> entered;      // 1 when the key holds an entry of the pair table
    std::array<uint32_t, 256> byte_count{};
    // Keys that occur and hold no entry, waiting for room in the table; may also list keys
    // that have since gone or been entered, which the next count sweeps out.
    std::vector<uint16_t> waiting;
    zeroed_table<uint8_t, 65536> listed;  // 1 while the key is in `waiting`
    // Sum over every adjacent pair (line feeds included) of a fixed 64-bit value of the pair:
    // with the length and the definitions it fingerprints a state of the text.
    uint64_t pairs_fingerprint = 0;
    // True while pair_count, entered and listed are all zero and nothing waits: a short text
    // can then be counted, and put away after, by touching only its own pairs.
    bool tables_clear = true;
};

// Below this length a text's pairs are fewer than the tables' keys: it is cheaper to visit
// them than to sweep the tables.
constexpr size_t SHORT_TEXT = 65536;

// Recounts bytes, pairs and the fingerprint over the whole text, and lists the keys waiting
// (entered as it stands). A long text is counted on up to `threads` of `workers` (which may be
// null for one thread): the counts are the same whatever the number.
void count_text(live_counts& live, const text_buffer& text);
void count_text(live_counts& live, const text_buffer& text, step_workers* workers, int threads);
// The census from the byte counts: the same numbers census_slots gives for the text.
void census_from_counts(const live_counts& live, slot_census& census);
// Lists every key that occurs and holds no entry, from the counts alone.
void rebuild_waiting(live_counts& live);
// After a short text's compression: zeroes what its pairs, the table's keys and the waiting
// list left in the tables, so the next count starts without sweeping them.
void put_away_counts(live_counts& live, const text_buffer& text, const uint16_t* entry_keys,
                     size_t entry_count);

}  // namespace lumq
