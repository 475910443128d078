// pair_table: reproduces, from the live counts, the table a full recount would leave.
//
// A table that counts every pair of the text afresh holds, after the count, exactly: the pairs
// it held before (less the evicted ones), each with its full count, and then the pairs new to
// it in the order of their first occurrence in the text, while there is room. Occurrences of
// new pairs beyond the room are dropped. So the live counts decide everything but which new
// pairs win the room, and only when more are waiting than there is room does the text have to
// be read, from the start and only until the room is filled.
#include "pair_table.h"

#include "byte_values.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

namespace lumq {

namespace {

// An entry's key. Where the machine is little-endian its two bytes, loaded as one, are the key.
uint16_t key_of_entry(const pair_entry& entry) {
    if constexpr (std::endian::native == std::endian::little) {
        static_assert(offsetof(pair_entry, second) == offsetof(pair_entry, first) + 1);
        uint16_t key;
        std::memcpy(
            &key, reinterpret_cast<const unsigned char*>(&entry) + offsetof(pair_entry, first), 2);
        return key;
    } else {
        return pair_key(entry.first, entry.second);
    }
}

// Removes the hundredth with the lowest counts (ties: lowest key) of a full table. Entries are
// in key order, so that is the lowest by count, then index. Each entry is taken as its count
// above its index: plain numbers compare faster than entries looked up through indices, and the
// order is total, so the selection is the same with any standard library. Only the entries
// below a bound are taken, most often: the one the eviction before left, which the counts
// evicted follow closely from step to step; when fewer than the evicted lie below it, all are.
void evict_lowest(pair_table& pairs, live_counts& live) {
    const int32_t evicted = pairs.used / 100;
    if (evicted == 0) return;
    static_assert(MAX_PAIRS <= 4096);
    std::array<uint64_t, MAX_PAIRS> order;
    const auto as_number = [&](int32_t i) {
        return uint64_t{pairs.entries[i].count} << 12 | static_cast<uint64_t>(i);
    };
    // Listed without a branch: which entries lie below the bound is hard to predict.
    int32_t listed = 0;
    const uint32_t bound = pairs.evict_bound;
    for (int32_t i = 0; i < pairs.used; ++i) {
        order[static_cast<size_t>(listed)] = as_number(i);
        listed += pairs.entries[i].count < bound;
    }
    if (listed < evicted) {
        for (int32_t i = 0; i < pairs.used; ++i) order[static_cast<size_t>(i)] = as_number(i);
        listed = pairs.used;
    }
    std::nth_element(order.begin(), order.begin() + (evicted - 1), order.begin() + listed);
    // The largest count evicted; the next bound leaves room above it.
    const auto highest = static_cast<uint32_t>(order[static_cast<size_t>(evicted - 1)] >> 12);
    pairs.evict_bound = highest + highest / 4 + 4;
    // The indices of the evicted, in ascending order.
    std::array<int32_t, MAX_PAIRS / 100> removed{};
    const int32_t removed_count = evicted;
    for (int32_t i = 0; i < evicted; ++i)
        removed[static_cast<size_t>(i)] =
            static_cast<int32_t>(order[static_cast<size_t>(i)] & 0xFFF);
    std::sort(removed.begin(), removed.begin() + removed_count);
    // The kept entries between two evicted ones move down as one block.
    int32_t kept = removed[0];
    for (int32_t r = 0; r < removed_count; ++r) {
        const int32_t at = removed[static_cast<size_t>(r)];
        const pair_entry& entry = pairs.entries[at];
        const uint16_t key = pair_key(entry.first, entry.second);
        live.entered.reset(key);
        const int32_t next =
            r + 1 < removed_count ? removed[static_cast<size_t>(r + 1)] : pairs.used;
        const int32_t block = next - at - 1;
        std::memmove(&pairs.entries[kept], &pairs.entries[at + 1],
                     static_cast<size_t>(block) * sizeof(pair_entry));
        kept += block;
    }
    pairs.used = kept;
}

// Takes the key if it is marked in `is_waiting`, unmarking it; true once `room` are taken.
bool take_if_waiting(unsigned key, key_set& is_waiting, int32_t room,
                     std::vector<uint16_t>& admitted) {
    if (!is_waiting[key]) return false;
    is_waiting.reset(key);
    admitted.push_back(static_cast<uint16_t>(key));
    return static_cast<int32_t>(admitted.size()) == room;
}

// Takes, from the pairs that start at here[from, to) (the last reaching here[to]), the keys
// marked in `is_waiting`, in order, each once; true once `room` are taken.
bool take_first_waiting(const unsigned char* here, size_t from, size_t to, key_set& is_waiting,
                        int32_t room, std::vector<uint16_t>& admitted) {
    const auto take = [&](unsigned key) {
        return take_if_waiting(key, is_waiting, room, admitted);
    };
    const auto waits = [&](unsigned key) { return (is_waiting.words[key >> 6] >> (key & 63)) & 1; };
    // The pairs that start at i .. i + 3 are looked up together; most of the text holds none
    // that waits.
    size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight pairs from two loads of eight bytes, one a byte on: in memory order the low
        // bytes of each 16 bits are a pair's first byte, so each 16 bits are its key.
        for (; i + 8 <= to; i += 8) {
            uint64_t even, odd;
            std::memcpy(&even, here + i, 8);
            std::memcpy(&odd, here + i + 1, 8);
            uint64_t any = 0;
            for (unsigned shift = 0; shift < 64; shift += 16)
                any |= waits((even >> shift) & 0xFFFF) | waits((odd >> shift) & 0xFFFF);
            if (any == 0) continue;
            // In order, each looked up again: a key taken here may come again among them.
            for (size_t j = i; j < i + 8; ++j)
                if (take(pair_key(here[j], here[j + 1]))) return true;
        }
    }
    for (; i + 4 <= to; i += 4) {
        const unsigned k0 = pair_key(here[i], here[i + 1]);
        const unsigned k1 = pair_key(here[i + 1], here[i + 2]);
        const unsigned k2 = pair_key(here[i + 2], here[i + 3]);
        const unsigned k3 = pair_key(here[i + 3], here[i + 4]);
        if ((waits(k0) | waits(k1) | waits(k2) | waits(k3)) == 0) continue;
        // In order, each looked up again: a key taken here may come again among them.
        if (take(k0) || take(k1) || take(k2) || take(k3)) return true;
    }
    for (; i < to; ++i)
        if (take(pair_key(here[i], here[i + 1]))) return true;
    return false;
}

// Chooses, among the waiting keys (marked in `is_waiting`, which it uses up), those whose first
// occurrence in the text comes first, adding to `admitted` until it holds `room`. The pairs
// that start before `start` are not looked at again; the pair at `start`, when it is not the
// first, lies within one stretch.
void admit_by_first_occurrence(const text_buffer& text, const text_stretches* stretches,
                               key_set& is_waiting, int32_t room, std::vector<uint16_t>& admitted,
                               size_t start) {
    if (static_cast<int32_t>(admitted.size()) >= room) return;
    const std::vector<stretch> whole{{0, static_cast<size_t>(text.length)}};
    const std::vector<stretch>& parts =
        stretches != nullptr && stretches->split() ? stretches->parts : whole;
    const unsigned char* bytes = text.bytes();
    size_t skip = start;  // what is left of it to pass over
    // The last byte of the stretches before, -1 at the start of the text and where the pair
    // across the seam lies before `start`.
    int previous = -1;
    for (const stretch& part : parts) {
        if (part.length == 0) continue;
        if (skip >= part.length) {
            skip -= part.length;
            continue;
        }
        const unsigned char* here = bytes + part.begin;
        if (previous >= 0 && take_if_waiting(pair_key(static_cast<unsigned>(previous), here[0]),
                                             is_waiting, room, admitted))
            return;
        previous = here[part.length - 1];
        if (take_first_waiting(here, skip, part.length - 1, is_waiting, room, admitted)) return;
        skip = 0;
    }
}

}  // namespace

void evict_if_full(pair_table& pairs, live_counts& live) {
    if (pairs.used == MAX_PAIRS) evict_lowest(pairs, live);
}

void find_early_admissions(pair_table& pairs, const live_counts& live, const unsigned char* bytes,
                           size_t length) {
    early_admission& early = pairs.early;
    early.keys.clear();
    early.ready = false;
    if (length < 3) return;
    // Any key of the text that holds no entry will wait, but those with a line feed, which
    // are not counted.
    key_set candidates;
    for (size_t w = 0; w < key_set::WORDS; ++w) candidates.words[w] = ~live.entered.words[w];
    for (unsigned v = 0; v < 256; ++v) {
        candidates.reset(pair_key(LINE_FEED, v));
        candidates.reset(pair_key(v, LINE_FEED));
    }
    take_first_waiting(bytes, 0, length - 2, candidates, MAX_PAIRS - pairs.used, early.keys);
    early.looked = length - 2;
    early.ready = true;
}

int32_t count_pairs(pair_table& pairs, live_counts& live, const text_buffer& text,
                    const text_stretches* stretches) {
    evict_if_full(pairs, live);

    // The waiting keys, a word of the two sets at a time; listed in key order while they fit
    // the room. Only when they do not is the set of them written out, for the search by first
    // occurrence: the steps of a short text, and of a long one while the table has room, need
    // no more than the list.
    const int32_t room = MAX_PAIRS - pairs.used;
    std::vector<uint16_t> admitted;
    admitted.reserve(static_cast<size_t>(room) + 1);
    // A step of a short text leaves few keys waiting: groups of words with none are passed
    // over a vector at a time.
    constexpr size_t GROUP = 8;
    static_assert(key_set::WORDS % GROUP == 0);
    for (size_t g = 0; g < key_set::WORDS && static_cast<int32_t>(admitted.size()) <= room;
         g += GROUP) {
        uint64_t any = 0;
        for (size_t w = g; w < g + GROUP; ++w) any |= live.occurs.words[w] & ~live.entered.words[w];
        if (any == 0) continue;
        for (size_t w = g; w < g + GROUP; ++w)
            for (uint64_t word = live.occurs.words[w] & ~live.entered.words[w]; word != 0;
                 word &= word - 1)
                admitted.push_back(
                    static_cast<uint16_t>(w * 64 + static_cast<size_t>(std::countr_zero(word))));
    }
    if (static_cast<int32_t>(admitted.size()) > room) {
        admitted.clear();
        key_set is_waiting;
        for (size_t w = 0; w < key_set::WORDS; ++w)
            is_waiting.words[w] = live.occurs.words[w] & ~live.entered.words[w];
        // The first of them may have been found while the step before was still editing.
        size_t start = 0;
        if (pairs.early.ready) {
            for (const uint16_t key : pairs.early.keys) {
                is_waiting.reset(key);
                admitted.push_back(key);
            }
            start = pairs.early.looked;
        }
        admit_by_first_occurrence(text, stretches, is_waiting, room, admitted, start);
        std::sort(admitted.begin(), admitted.end());
    }
    pairs.early.ready = false;
    for (const uint16_t key : admitted) live.entered.set(key);

    // Merge the admitted keys into the key-ordered table, from the back, in place: the table
    // has room for them all. The entries above each admitted key move up as one block.
    if (!admitted.empty()) {
        const auto key_of = [&](int32_t i) { return key_of_entry(pairs.entries[i]); };
        int32_t table_end = pairs.used;  // entries [0, table_end) are still to place
        int32_t out_end = pairs.used + static_cast<int32_t>(admitted.size());
        pairs.used = out_end;
        for (auto a = static_cast<int32_t>(admitted.size()) - 1; a >= 0; --a) {
            const uint16_t key = admitted[static_cast<size_t>(a)];
            int32_t low = 0, high = table_end;  // the first entry above the key
            while (low < high) {
                const int32_t middle = (low + high) / 2;
                if (key_of(middle) > key)
                    high = middle;
                else
                    low = middle + 1;
            }
            const int32_t block = table_end - low;
            out_end -= block;
            std::memmove(&pairs.entries[out_end], &pairs.entries[low],
                         static_cast<size_t>(block) * sizeof(pair_entry));
            table_end = low;
            pairs.entries[--out_end] =
                pair_entry{static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8), 0};
        }
    }

    int32_t top = -1;
    uint32_t best = 0;
    uint32_t held = 0;  // the occurrences of the pairs the table holds
    const int32_t used = pairs.used;
    for (int32_t i = 0; i < used; ++i) {
        pair_entry& entry = pairs.entries[i];
        entry.count = live.pair_count[key_of_entry(entry)];
        held += entry.count;
        // Ties go to the later entry.
        const bool better = entry.count >= best;
        best = better ? entry.count : best;
        top = better ? i : top;
    }
    // Every counted occurrence the table does not hold is of a pair left waiting.
    pairs.dropped = live.counted_pairs - held;
    return top;
}

}  // namespace lumq
