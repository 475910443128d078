// live_counts: the full count that starts a file.
#include "live_counts.h"

#include "byte_values.h"
#include "pair_fingerprint.h"

namespace lumq {

void count_text(live_counts& live, const text_buffer& text) {
    live.pair_count.fill(0);
    live.byte_count.fill(0);
    live.pairs_fingerprint = 0;
    const unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    if (length == 0) return;
    for (size_t i = 0; i < length; ++i) ++live.byte_count[bytes[i]];
    // Count every pair first and take out those touching a line feed afterwards: no test per byte.
    unsigned previous = bytes[0];
    for (size_t i = 1; i < length; ++i) {
        const unsigned current = bytes[i];
        ++live.pair_count[pair_key(previous, current)];
        previous = current;
    }
    uint64_t fingerprint = 0;
    for (unsigned key = 0; key < 65536; ++key)
        if (live.pair_count[key] != 0)
            fingerprint += live.pair_count[key] * pair_fingerprint(key & 0xFF, key >> 8);
    live.pairs_fingerprint = fingerprint;
    for (unsigned v = 0; v < 256; ++v) {
        live.pair_count[pair_key(v, LINE_FEED)] = 0;
        live.pair_count[pair_key(LINE_FEED, v)] = 0;
    }
    rebuild_waiting(live);
}

void rebuild_waiting(live_counts& live) {
    live.waiting.clear();
    for (uint32_t key = 0; key < 65536; ++key) {
        live.listed[key] = live.pair_count[key] != 0 && !live.entered[key];
        if (live.listed[key]) live.waiting.push_back(static_cast<uint16_t>(key));
    }
}

void census_from_counts(const live_counts& live, slot_census& census) {
    for (unsigned v = 1; v < 256; ++v)
        census.frequency[v] = static_cast<int32_t>(live.byte_count[v]);
    reserve_special_slots(census);
}

}  // namespace lumq
