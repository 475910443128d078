// sparse_step: the pair found from the places of its rarer byte, edited there alone.
//
// One read of the text finds where the rarer of the pair's two bytes stands and takes the hash
// of the text as it is before the step (the newest state's, see cycle_record), in the text's own
// order, the holes left out. From each place the neighbouring byte that is not a hole tells
// whether the pair starts there. Every place where it starts is counted, overlapping ones too:
// the sum must be the pair's live count, which proves the places complete (else the step is left
// to the full pass). The neighbours of the occurrences are tallied as the full pass tallies
// them, on the old bytes, and the same count edits are made from the tally.
#include "sparse_step.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cycle_record.h"
#include "pair_pass.h"
#include "pair_replacement.h"
#include "state_hash.h"
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

// Where the byte was found, as many as fit.
struct byte_places {
    uint32_t* out;
    size_t capacity;
    size_t count = 0;
    void add(size_t place) {
        if (count < capacity) out[count] = static_cast<uint32_t>(place);
        ++count;
    }
};

#define LUMQ_KERNEL_FILE "sparse_scan_kernel.h"
#include "vector_paths.h"

uint64_t hash_and_find_plain(const unsigned char* bytes, size_t count, uint64_t first_index,
                             unsigned char target, size_t base, byte_places& places) {
    uint64_t sum = 0;
    for (size_t k = 0; k < count; ++k) {
        const unsigned char* block = bytes + k * HASH_BLOCK;
        sum += hash_block(block, first_index + k);
        for (size_t i = 0; i < HASH_BLOCK; ++i)
            if (block[i] == target) places.add(base + k * HASH_BLOCK + i);
    }
    return sum;
}

using hash_and_find_function = uint64_t(const unsigned char*, size_t, uint64_t, unsigned char,
                                        size_t, byte_places&);

vector_choice<hash_and_find_function> hash_and_find_kernel{
    [](vector_features features) -> hash_and_find_function* {
        return LUMQ_WIDEST_PATH(features, hash_and_find_plain, hash_and_find);
    }};

// The hash's block being put together from bytes on both sides of a hole.
struct partial_block {
    unsigned char bytes[HASH_BLOCK];
    size_t filled = 0;
};

constexpr size_t NONE = ~size_t{0};

// The first place after `at` that is not a hole, or `spread`.
size_t next_byte(const unsigned char* bytes, size_t at, size_t spread) {
    size_t i = at + 1;
    while (i < spread && bytes[i] == 0) ++i;
    return i;
}

// The last place before `at` that is not a hole, or NONE.
size_t previous_byte(const unsigned char* bytes, size_t at) {
    size_t i = at;
    while (i > 0) {
        --i;
        if (bytes[i] != 0) return i;
    }
    return NONE;
}

}  // namespace

size_t find_byte_and_hash(const unsigned char* bytes, size_t spread,
                          const std::vector<uint32_t>& holes, unsigned char target, uint32_t* out,
                          size_t capacity, uint64_t& hash) {
    byte_places places{out, capacity};
    hash_and_find_function* const whole_blocks = hash_and_find_kernel.get();
    partial_block pending;
    size_t logical = 0;  // where the run begins in the text without its holes
    uint64_t sum = 0;
    // The runs of bytes between the holes, each in three parts: the bytes that complete a block
    // begun before it, its whole blocks, and those that begin the next block.
    for (size_t h = 0; h <= holes.size(); ++h) {
        size_t at = h == 0 ? 0 : holes[h - 1] + size_t{1};
        const size_t end = h < holes.size() ? holes[h] : spread;
        while (at < end && pending.filled != 0) {
            if (bytes[at] == target) places.add(at);
            pending.bytes[pending.filled++] = bytes[at++];
            ++logical;
            if (pending.filled == HASH_BLOCK) {
                sum += hash_block(pending.bytes, logical / HASH_BLOCK - 1);
                pending.filled = 0;
            }
        }
        const size_t blocks = (end - at) / HASH_BLOCK;
        sum += whole_blocks(bytes + at, blocks, logical / HASH_BLOCK, target, at, places);
        at += blocks * HASH_BLOCK;
        logical += blocks * HASH_BLOCK;
        for (; at < end; ++at, ++logical) {
            if (bytes[at] == target) places.add(at);
            pending.bytes[pending.filled++] = bytes[at];
        }
    }
    if (pending.filled != 0)
        sum += hash_partial_block(pending.bytes, pending.filled, logical / HASH_BLOCK);
    hash += sum;
    return places.count;
}

bool replace_sparsely(text_buffer& text, engine_state& engine, unsigned code, unsigned first,
                      unsigned second) {
    text_stretches& stretches = engine.stretches;
    live_counts& live = engine.live;
    const sparse_limits& limits = engine.sparse;
    // The engine's text never holds a 0 (loading refuses one), so a 0 can mark a hole; the
    // counts say so for this text too.
    if (!limits.on || stretches.split() || live.byte_count[0] != 0) return false;
    const size_t spread = stretches.holed() ? stretches.spread : static_cast<size_t>(text.length);
    const unsigned rarer = live.byte_count[first] <= live.byte_count[second] ? first : second;
    const size_t expected = live.byte_count[rarer];
    if (expected * limits.spacing > spread) return false;
    if ((stretches.holes.size() + expected) * limits.hole_spacing > spread) return false;

    unsigned char* bytes = text.bytes();
    std::vector<uint32_t> places(expected);
    uint64_t hash = 0;
    if (find_byte_and_hash(bytes, spread, stretches.holes, static_cast<unsigned char>(rarer),
                           places.data(), expected, hash) != expected)
        return false;

    // The occurrences, by where their two bytes stand; every place the pair starts is counted.
    std::vector<uint32_t> starts, ends;
    uint32_t found = 0;
    size_t taken_end = NONE;
    for (const uint32_t place : places) {
        size_t at, after;
        if (rarer == first) {
            at = place;
            after = next_byte(bytes, at, spread);
            if (after == spread || bytes[after] != second) continue;
        } else {
            after = place;
            at = previous_byte(bytes, after);
            if (at == NONE || bytes[at] != first) continue;
        }
        ++found;
        // In a run of one repeated byte, a place taken by the occurrence before is not free.
        if (at == taken_end) continue;
        starts.push_back(static_cast<uint32_t>(at));
        ends.push_back(static_cast<uint32_t>(after));
        taken_end = after;
    }
    if (found != live.pair_count[pair_key(first, second)]) return false;

    record_state_hash(engine.cycles, hash);
    pass_tally tally;
    taken_end = NONE;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t before = previous_byte(bytes, starts[i]);
        if (before != NONE) ++tally.left[bytes[before]];
        if (before != NONE && before == taken_end) ++tally.adjacent;
        const size_t after = next_byte(bytes, ends[i], spread);
        if (after != spread) ++tally.right[bytes[after]];
        taken_end = ends[i];
    }
    tally.replaced = static_cast<uint32_t>(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        bytes[starts[i]] = static_cast<unsigned char>(code);
        bytes[ends[i]] = 0;
    }
    apply_pass_tally(live, tally, code, first, second);

    std::vector<uint32_t> holes;
    holes.reserve(stretches.holes.size() + ends.size());
    std::merge(stretches.holes.begin(), stretches.holes.end(), ends.begin(), ends.end(),
               std::back_inserter(holes));
    stretches.holes = std::move(holes);
    stretches.spread = spread;
    text.length -= static_cast<int32_t>(starts.size());
    return true;
}

}  // namespace lumq
