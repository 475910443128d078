// live_counts: the full count that starts a file.
#include "live_counts.h"

#include <vector>

#include "byte_values.h"
#include "pair_fingerprint.h"

namespace lumq {

namespace {

// The count of a short text into clear tables, visiting only its pairs.
void count_short_text(live_counts& live, const unsigned char* bytes, size_t length) {
    uint64_t fingerprint = 0;
    for (size_t i = 0; i < length; ++i) ++live.byte_count[bytes[i]];
    // A page of the tables first read and then written is faulted in twice: once as the shared
    // zero page, once for its own copy. The keys of the text's pairs lie in the rows of its
    // byte values, which are all zero here, so writing a zero into each row first takes one
    // fault per page instead. No pair ending in a line feed is counted, so its row is left.
    for (unsigned v = 0; v < 256; ++v) {
        if (live.byte_count[v] == 0 || v == LINE_FEED) continue;
        live.pair_count[pair_key(0, v)] = 0;
        live.entered[pair_key(0, v)] = 0;
        live.listed[pair_key(0, v)] = 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned first = bytes[i - 1], second = bytes[i];
        fingerprint += pair_fingerprint(first, second);
        if (first != LINE_FEED && second != LINE_FEED) ++live.pair_count[pair_key(first, second)];
    }
    live.pairs_fingerprint = fingerprint;
    for (size_t i = 1; i < length; ++i) {
        const uint16_t key = pair_key(bytes[i - 1], bytes[i]);
        if (live.pair_count[key] != 0 && !live.listed[key]) {
            live.listed[key] = 1;
            live.waiting.push_back(key);
        }
    }
}

constexpr size_t PAIR_COUNT_BYTES = decltype(live_counts::pair_count)::BYTES;
constexpr size_t ENTERED_BYTES = decltype(live_counts::entered)::BYTES;
constexpr size_t LISTED_BYTES = decltype(live_counts::listed)::BYTES;

}  // namespace

live_counts::live_counts()
    : key_pages(PAIR_COUNT_BYTES + ENTERED_BYTES + LISTED_BYTES),
      pair_count(key_pages.data()),
      entered(key_pages.data() + PAIR_COUNT_BYTES),
      listed(key_pages.data() + PAIR_COUNT_BYTES + ENTERED_BYTES) {}

void count_text(live_counts& live, const text_buffer& text) {
    const size_t text_length = static_cast<size_t>(text.length);
    if (live.tables_clear && text_length < SHORT_TEXT) {
        live.tables_clear = false;
        live.byte_count.fill(0);
        count_short_text(live, text.bytes(), text_length);
        return;
    }
    live.tables_clear = false;
    live.pair_count.fill(0);
    live.byte_count.fill(0);
    live.pairs_fingerprint = 0;
    const unsigned char* bytes = text.bytes();
    const size_t length = text_length;
    if (length == 0) return;
    // Four byte histograms, so that a run of one byte does not wait on one counter.
    std::array<std::array<uint32_t, 256>, 4> bytes_seen{};
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        ++bytes_seen[0][bytes[i]];
        ++bytes_seen[1][bytes[i + 1]];
        ++bytes_seen[2][bytes[i + 2]];
        ++bytes_seen[3][bytes[i + 3]];
    }
    for (; i < length; ++i) ++bytes_seen[0][bytes[i]];
    for (unsigned v = 0; v < 256; ++v)
        live.byte_count[v] =
            bytes_seen[0][v] + bytes_seen[1][v] + bytes_seen[2][v] + bytes_seen[3][v];
    // Count every pair first and take out those touching a line feed afterwards: no test per
    // byte. Pairs at odd places go to a second table, so repeats of one pair alternate.
    std::vector<uint32_t> odd_places(65536, 0);
    size_t j = 1;
    for (; j + 2 <= length; j += 2) {
        ++live.pair_count[pair_key(bytes[j - 1], bytes[j])];
        ++odd_places[pair_key(bytes[j], bytes[j + 1])];
    }
    if (j < length) ++live.pair_count[pair_key(bytes[j - 1], bytes[j])];
    for (unsigned key = 0; key < 65536; ++key) live.pair_count[key] += odd_places[key];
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

void put_away_counts(live_counts& live, const text_buffer& text, const uint16_t* entry_keys,
                     size_t entry_count) {
    const size_t length = static_cast<size_t>(text.length);
    if (length >= SHORT_TEXT) return;
    const unsigned char* bytes = text.bytes();
    for (size_t i = 1; i < length; ++i) live.pair_count[pair_key(bytes[i - 1], bytes[i])] = 0;
    for (size_t i = 0; i < entry_count; ++i) live.entered[entry_keys[i]] = 0;
    for (const uint16_t key : live.waiting) live.listed[key] = 0;
    live.waiting.clear();
    live.tables_clear = true;
}

void census_from_counts(const live_counts& live, slot_census& census) {
    for (unsigned v = 1; v < 256; ++v)
        census.frequency[v] = static_cast<int32_t>(live.byte_count[v]);
    reserve_special_slots(census);
}

}  // namespace lumq
