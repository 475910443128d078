// count_editor: keeps the live counts exact while the engine edits the text in place.
#pragma once
#include "byte_values.h"
#include "live_counts.h"
#include "pair_fingerprint.h"

namespace lumq {

struct count_editor {
    live_counts& live;

    void add(unsigned first, unsigned second) {
        live.pairs_fingerprint += pair_fingerprint(first, second);
        if (first == LINE_FEED || second == LINE_FEED) return;
        const uint16_t key = pair_key(first, second);
        ++live.pair_count[key];
        live.occurs.set(key);
        ++live.counted_pairs;
    }
    void remove(unsigned first, unsigned second) { remove_many(first, second, 1); }
    // The same `times` times over, in one edit.
    void add_many(unsigned first, unsigned second, uint32_t times) {
        if (times == 0) return;
        live.pairs_fingerprint += times * pair_fingerprint(first, second);
        if (first == LINE_FEED || second == LINE_FEED) return;
        const uint16_t key = pair_key(first, second);
        live.pair_count[key] += times;
        live.occurs.set(key);
        live.counted_pairs += times;
    }
    void remove_many(unsigned first, unsigned second, uint32_t times) {
        live.pairs_fingerprint -= times * pair_fingerprint(first, second);
        if (first == LINE_FEED || second == LINE_FEED) return;
        const uint16_t key = pair_key(first, second);
        const uint32_t left = live.pair_count[key] -= times;
        // No branch on whether the last occurrence went: the word is written either way.
        live.occurs.words[key >> 6] &= ~(uint64_t{left == 0} << (key & 63));
        live.counted_pairs -= times;
    }
    // The pairs inside a run of bytes, added or removed `times` times.
    void add_inner(const unsigned char* bytes, size_t length, uint32_t times) {
        for (size_t i = 0; i + 1 < length; ++i) add_many(bytes[i], bytes[i + 1], times);
    }
    void remove_inner(const unsigned char* bytes, size_t length, uint32_t times) {
        for (size_t i = 0; i + 1 < length; ++i) remove_many(bytes[i], bytes[i + 1], times);
    }
};

}  // namespace lumq
