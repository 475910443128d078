// live_counts: the byte and pair counts of the text as it stands now, kept up to date by every
// edit the engine makes, so a step never has to count the whole text again.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "definition_table.h"
#include "text_buffer.h"
#include "work_pool.h"
#include "work_shares.h"
#include "zeroed_table.h"

namespace lumq {

// The key orders pairs by second byte, then first.
constexpr uint16_t pair_key(unsigned first, unsigned second) {
    return static_cast<uint16_t>(first + 256 * second);
}

// A set of keys, a bit each: the whole set fits the first-level cache, and the keys that occur
// and hold no entry come out of two sets a word at a time.
struct key_set {
    static constexpr size_t WORDS = 65536 / 64;
    std::array<uint64_t, WORDS> words{};

    bool operator[](unsigned key) const { return (words[key >> 6] >> (key & 63)) & 1; }
    void set(unsigned key) { words[key >> 6] |= uint64_t{1} << (key & 63); }
    void reset(unsigned key) { words[key >> 6] &= ~(uint64_t{1} << (key & 63)); }
    void clear() { words.fill(0); }
};

// The pair counts are a zeroed_table: a short text, the common case, touches few of its pages.
struct live_counts {
    live_counts();

    zeroed_pages key_pages;                    // holds pair_count
    zeroed_table<uint32_t, 65536> pair_count;  // by key; pairs touching a line feed not counted
    key_set occurs;                            // the keys whose pair_count is not 0
    key_set entered;                           // the keys that hold an entry of the pair table
    uint32_t counted_pairs = 0;                // the sum of pair_count over every key
    std::array<uint32_t, 256> byte_count{};
    // Sum over every adjacent pair (line feeds included) of a fixed 64-bit value of the pair:
    // with the length and the definitions it fingerprints a state of the text.
    uint64_t pairs_fingerprint = 0;
    // True while pair_count is all zero and the sets are empty: a short text can then be
    // counted, and put away after, by touching only its own pairs.
    bool tables_clear = true;

    // A key waits for room in the pair table while it occurs and holds no entry.
    bool waits(unsigned key) const { return occurs[key] && !entered[key]; }
};

// Below this length a text's pairs are fewer than the tables' keys: it is cheaper to visit
// them than to sweep the tables.
constexpr size_t SHORT_TEXT = 65536;

// How the full count shares the text out: a stretch below 256 KB is not worth a thread, and each
// thread holds a table of counts, so their number is kept well inside the memory a file may
// take; a few stretches a thread.
constexpr share_limits COUNT_SHARES{
    .per_thread = 256 * 1024, .stretches_per_thread = 4, .most_threads = 8};

// Recounts bytes, pairs, the keys that occur and the fingerprint over the whole text. A long text
// is counted on up to `threads` of `pool` (which may be null for one thread), shared out by
// `limits`: the counts are the same whatever the number.
void count_text(live_counts& live, const text_buffer& text);
void count_text(live_counts& live, const text_buffer& text, work_pool* pool, int threads,
                const share_limits& limits = COUNT_SHARES);
// The census from the byte counts: the same numbers census_slots gives for the text.
void census_from_counts(const live_counts& live, slot_census& census);
// After a short text's compression: zeroes what its pairs left in the tables and empties the
// sets, so the next count starts without sweeping them.
void put_away_counts(live_counts& live, const text_buffer& text);

}  // namespace lumq
