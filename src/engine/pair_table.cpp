// pair_table: reproduces, from the live counts, the table a full recount would leave.
//
// A table that counts every pair of the text afresh holds, after the count, exactly: the pairs
// it held before (less the evicted ones), each with its full count, and then the pairs new to
// it in the order of their first occurrence in the text, while there is room. Occurrences of
// new pairs beyond the room are dropped. So the live counts decide everything but which new
// pairs win the room, and only when more are waiting than there is room does the text have to
// be read, from the start and only until the room is filled.
#include "pair_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumq {

namespace {

// Removes the hundredth with the lowest counts (ties: lowest key) of a full table. Entries are
// in key order, so that is the lowest by count, then index. The evicted counts lie below a
// threshold that a histogram of the small counts gives without a branch that is hard to
// predict; ties at the threshold go in index order. Only a table whose hundredth lowest count
// is not small needs a selection.
void evict_lowest(pair_table& pairs, live_counts& live) {
    const int32_t evicted = pairs.used / 100;
    constexpr uint32_t SMALL = 64;
    std::array<uint32_t, SMALL> histogram{};
    for (int32_t i = 0; i < pairs.used; ++i)
        ++histogram[std::min(pairs.entries[i].count, SMALL - 1)];
    uint32_t threshold = 0;
    int32_t below = 0;
    while (below + static_cast<int32_t>(histogram[threshold]) < evicted)
        below += static_cast<int32_t>(histogram[threshold++]);
    std::array<bool, MAX_PAIRS> removed{};
    if (threshold < SMALL - 1) {
        int32_t ties = evicted - below;
        for (int32_t i = 0; i < pairs.used; ++i) {
            const uint32_t count = pairs.entries[i].count;
            const bool tie = count == threshold && ties > 0;
            ties -= tie;
            removed[i] = count < threshold || tie;
        }
    } else {
        // Each entry as its count above its index: plain numbers compare faster than entries
        // looked up through indices, and the order is total, so the selection is the same
        // with any standard library.
        static_assert(MAX_PAIRS <= 4096);
        std::array<uint64_t, MAX_PAIRS> order;
        for (int32_t i = 0; i < pairs.used; ++i)
            order[i] = uint64_t{pairs.entries[i].count} << 12 | static_cast<uint64_t>(i);
        std::nth_element(order.begin(), order.begin() + evicted, order.begin() + pairs.used);
        for (int32_t i = 0; i < evicted; ++i) removed[order[i] & 0xFFF] = true;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < pairs.used; ++i) {
        const pair_entry& entry = pairs.entries[i];
        const uint16_t key = pair_key(entry.first, entry.second);
        if (removed[i]) {
            live.entered[key] = 0;
            if (live.pair_count[key] != 0 && !live.listed[key]) {
                live.listed[key] = 1;
                live.waiting.push_back(key);
            }
        } else
            pairs.entries[kept++] = entry;
    }
    pairs.used = kept;
}

// Chooses, among the waiting keys, those whose first occurrence in the text comes first.
void admit_by_first_occurrence(const text_buffer& text, const text_stretches* stretches,
                               const live_counts& live, int32_t room,
                               std::vector<uint16_t>& admitted) {
    if (room <= 0) return;
    // A bit per key keeps the look-up in the first-level cache while the text streams past.
    std::array<uint64_t, 65536 / 64> is_waiting{};
    for (const uint16_t key : live.waiting) is_waiting[key >> 6] |= uint64_t{1} << (key & 63);
    const std::vector<stretch> whole{{0, static_cast<size_t>(text.length)}};
    const std::vector<stretch>& parts =
        stretches != nullptr && stretches->split() ? stretches->parts : whole;
    const unsigned char* bytes = text.bytes();
    int previous = -1;  // the byte before the stretch, -1 at the start of the text
    for (const stretch& part : parts) {
        const unsigned char* here = bytes + part.begin;
        for (size_t i = 0; i < part.length; ++i) {
            const unsigned current = here[i];
            const int before = previous;
            previous = static_cast<int>(current);
            if (before < 0) continue;
            const uint16_t key = pair_key(static_cast<unsigned>(before), current);
            const uint64_t bit = uint64_t{1} << (key & 63);
            if ((is_waiting[key >> 6] & bit) == 0) continue;
            is_waiting[key >> 6] &= ~bit;
            admitted.push_back(key);
            if (static_cast<int32_t>(admitted.size()) == room) return;
        }
    }
}

// Keeps in `waiting` exactly the keys that occur and hold no entry; returns their occurrences.
uint32_t sweep_waiting(live_counts& live) {
    size_t kept = 0;
    uint32_t occurrences = 0;
    for (const uint16_t key : live.waiting) {
        const uint32_t count = live.pair_count[key];
        if (count != 0 && !live.entered[key]) {
            live.waiting[kept++] = key;
            occurrences += count;
        } else
            live.listed[key] = 0;
    }
    live.waiting.resize(kept);
    return occurrences;
}

}  // namespace

int32_t count_pairs(pair_table& pairs, live_counts& live, const text_buffer& text,
                    const text_stretches* stretches) {
    if (pairs.used == MAX_PAIRS) evict_lowest(pairs, live);

    const uint32_t waiting_occurrences = sweep_waiting(live);
    const int32_t room = MAX_PAIRS - pairs.used;
    std::vector<uint16_t> admitted;
    pairs.dropped = 0;
    if (static_cast<int32_t>(live.waiting.size()) <= room) {
        admitted.swap(live.waiting);
        for (const uint16_t key : admitted) live.listed[key] = 0;
    } else {
        // The admitted stay listed in `waiting` until the next sweep takes them out, which
        // spares a second sweep of the whole list now.
        admit_by_first_occurrence(text, stretches, live, room, admitted);
        uint32_t admitted_occurrences = 0;
        for (const uint16_t key : admitted) admitted_occurrences += live.pair_count[key];
        pairs.dropped = waiting_occurrences - admitted_occurrences;
    }
    std::sort(admitted.begin(), admitted.end());
    for (const uint16_t key : admitted) live.entered[key] = 1;

    // Merge the admitted keys into the key-ordered table, from the back, in place: the table
    // has room for them all.
    if (!admitted.empty()) {
        int32_t from_table = pairs.used - 1;
        auto from_admitted = static_cast<int32_t>(admitted.size()) - 1;
        int32_t out = pairs.used + static_cast<int32_t>(admitted.size()) - 1;
        pairs.used = out + 1;
        while (from_admitted >= 0) {
            const uint16_t key = admitted[static_cast<size_t>(from_admitted)];
            if (from_table >= 0 &&
                pair_key(pairs.entries[from_table].first, pairs.entries[from_table].second) > key) {
                pairs.entries[out--] = pairs.entries[from_table--];
            } else {
                pairs.entries[out--] =
                    pair_entry{static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8), 0};
                --from_admitted;
            }
        }
    }

    int32_t top = -1;
    uint32_t best = 0;
    for (int32_t i = 0; i < pairs.used; ++i) {
        pair_entry& entry = pairs.entries[i];
        entry.count = live.pair_count[pair_key(entry.first, entry.second)];
        if (entry.count >= best) {
            best = entry.count;
            top = i;
        }
    }
    return top;
}

}  // namespace lumq
