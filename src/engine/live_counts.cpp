// live_counts: the full count that starts a file.
#include "live_counts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "byte_values.h"
#include "pair_fingerprint.h"

namespace lumq {

namespace {

// The count of a short text into clear tables, visiting only its pairs.
void count_short_text(live_counts& live, const unsigned char* bytes, size_t length) {
    uint64_t fingerprint = 0;
    uint32_t counted = 0;
    for (size_t i = 0; i < length; ++i) ++live.byte_count[bytes[i]];
    // A page of the table first read and then written is faulted in twice: once as the shared
    // zero page, once for its own copy. The keys of the text's pairs lie in the rows of its
    // byte values, which are all zero here, so writing a zero into each row first takes one
    // fault per page instead. No pair ending in a line feed is counted, so its row is left.
    for (unsigned v = 0; v < 256; ++v) {
        if (live.byte_count[v] == 0 || v == LINE_FEED) continue;
        live.pair_count[pair_key(0, v)] = 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned first = bytes[i - 1], second = bytes[i];
        fingerprint += pair_fingerprint(first, second);
        if (first != LINE_FEED && second != LINE_FEED) {
            ++live.pair_count[pair_key(first, second)];
            live.occurs.set(pair_key(first, second));
            ++counted;
        }
    }
    live.pairs_fingerprint = fingerprint;
    live.counted_pairs = counted;
}

constexpr size_t KEYS = 65536;

// Counts the pairs that start at bytes[from, to) (the last reaching bytes[to]) by key. One table
// a thread: a second for every other place, so that the repeats of one pair in a run of one byte
// would not wait on one counter, was found to cost more in cache and page faults than it saves,
// even on a text of one byte.
void count_stretch_pairs(const unsigned char* bytes, size_t from, size_t to, uint32_t* counts) {
    size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes read at once hold seven keys, the first byte of each the lower: the loads
        // then leave room for those of the counters.
        for (; i + 8 <= to; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            ++counts[word & 0xFFFF];
            ++counts[(word >> 8) & 0xFFFF];
            ++counts[(word >> 16) & 0xFFFF];
            ++counts[(word >> 24) & 0xFFFF];
            ++counts[(word >> 32) & 0xFFFF];
            ++counts[(word >> 40) & 0xFFFF];
            ++counts[(word >> 48) & 0xFFFF];
            ++counts[(word >> 56) | static_cast<unsigned>(bytes[i + 8]) << 8];
        }
    } else {
        for (; i + 4 <= to; i += 4) {
            ++counts[bytes[i] | bytes[i + 1] << 8];
            ++counts[bytes[i + 1] | bytes[i + 2] << 8];
            ++counts[bytes[i + 2] | bytes[i + 3] << 8];
            ++counts[bytes[i + 3] | bytes[i + 4] << 8];
        }
    }
    for (; i < to; ++i) ++counts[bytes[i] | bytes[i + 1] << 8];
}

// What one range of keys adds once the threads' tables are summed.
struct key_range_totals {
    std::array<uint32_t, 256> pair_starts{};  // by first byte, line feeds included
    uint64_t fingerprint = 0;
    uint32_t counted = 0;  // the pairs counted, line feeds left out
};

constexpr size_t PAIR_COUNT_BYTES = decltype(live_counts::pair_count)::BYTES;

}  // namespace

live_counts::live_counts() : key_pages(PAIR_COUNT_BYTES), pair_count(key_pages.data()) {}

void count_text(live_counts& live, const text_buffer& text) { count_text(live, text, nullptr, 1); }

void count_text(live_counts& live, const text_buffer& text, work_pool* pool, int threads,
                const share_limits& limits) {
    const size_t length = static_cast<size_t>(text.length);
    if (live.tables_clear && length < SHORT_TEXT) {
        live.tables_clear = false;
        live.byte_count.fill(0);
        count_short_text(live, text.bytes(), length);
        return;
    }
    // Tables still clear are untouched zero pages: they are faulted in where the count writes,
    // by the threads that write there, rather than all at once here.
    const bool clear = live.tables_clear;
    live.tables_clear = false;
    if (!clear) live.pair_count.fill(0);
    live.byte_count.fill(0);
    live.occurs.clear();
    live.pairs_fingerprint = 0;
    live.counted_pairs = 0;
    if (length == 0) return;
    const unsigned char* bytes = text.bytes();
    const share_count shares =
        pool == nullptr ? share_count{} : plan_shares(length, threads, limits);
    const int count = shares.threads;
    const auto tables = static_cast<size_t>(count);
    // Table 0 is pair_count itself; the rest are zero pages, faulted in only where pairs fall.
    std::optional<zeroed_pages> scratch;
    if (tables > 1) scratch.emplace((tables - 1) * KEYS * sizeof(uint32_t));
    const auto table = [&](size_t index) {
        return index == 0 ? live.pair_count.begin()
                          : reinterpret_cast<uint32_t*>(scratch->data()) + (index - 1) * KEYS;
    };
    // Piece p counts the pairs that start in it, the last one reaching into the next, into the
    // tables of the thread that takes it.
    const int pieces = shares.stretches;
    const size_t pairs = length - 1;
    const auto count_piece = [&](int p, int thread) {
        const auto at = [&](int u) {
            return pairs * static_cast<size_t>(u) / static_cast<size_t>(pieces);
        };
        count_stretch_pairs(bytes, at(p), at(p + 1), table(static_cast<size_t>(thread)));
    };
    // Then the keys, in ranges, are summed over every table, and each range's share of the
    // byte counts, the fingerprint and the pairs counted is taken out. The ranges hold whole
    // words of the set of keys that occur, so that each thread writes only its own.
    const int key_ranges = pieces;
    std::vector<key_range_totals> ranges(static_cast<size_t>(key_ranges));
    const auto sum_range = [&](int r, int) {
        key_range_totals& totals = ranges[static_cast<size_t>(r)];
        constexpr size_t WORDS = key_set::WORDS;
        const size_t from = WORDS * static_cast<size_t>(r) / static_cast<size_t>(key_ranges) * 64;
        const size_t to = WORDS * static_cast<size_t>(r + 1) / static_cast<size_t>(key_ranges) * 64;
        for (size_t key = from; key < to; ++key) {
            uint32_t sum = 0;
            for (size_t index = 0; index < tables; ++index) sum += table(index)[key];
            if (sum == 0) continue;
            const unsigned first = key & 0xFF, second = static_cast<unsigned>(key >> 8);
            totals.pair_starts[first] += sum;
            totals.fingerprint += sum * pair_fingerprint(first, second);
            // No pair touching a line feed is counted: a code never stands for one.
            if (first == LINE_FEED || second == LINE_FEED) sum = 0;
            live.pair_count[key] = sum;
            if (sum == 0) continue;
            live.occurs.set(static_cast<unsigned>(key));
            totals.counted += sum;
        }
    };
    if (count == 1) {
        count_piece(0, 0);
        sum_range(0, 0);
    } else {
        pool->run(pieces, count, count_piece);
        pool->run(key_ranges, count, sum_range);
    }

    // Every byte but the last starts one pair.
    ++live.byte_count[bytes[length - 1]];
    for (const key_range_totals& totals : ranges) {
        for (unsigned v = 0; v < 256; ++v) live.byte_count[v] += totals.pair_starts[v];
        live.pairs_fingerprint += totals.fingerprint;
        live.counted_pairs += totals.counted;
    }
}

void put_away_counts(live_counts& live, const text_buffer& text) {
    const size_t length = static_cast<size_t>(text.length);
    if (length >= SHORT_TEXT) return;
    const unsigned char* bytes = text.bytes();
    for (size_t i = 1; i < length; ++i) live.pair_count[pair_key(bytes[i - 1], bytes[i])] = 0;
    live.occurs.clear();
    live.entered.clear();
    live.counted_pairs = 0;
    live.tables_clear = true;
}

void census_from_counts(const live_counts& live, slot_census& census) {
    for (unsigned v = 1; v < 256; ++v)
        census.frequency[v] = static_cast<int32_t>(live.byte_count[v]);
    reserve_special_slots(census);
}

}  // namespace lumq
