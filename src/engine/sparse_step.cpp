// sparse_step: the pair's occurrences found in one read of the text, edited there alone.
//
// The read goes through the text in its own order, the holes left out (a few kilobytes at a
// time are copied together where the text has holes), and takes on the way the hash of the text
// as it is before the step (the newest state's, see cycle_record) and every place where the pair
// starts, overlapping ones too: there must be as many as the pair's live count, which proves the
// places complete (else the step is left to the full pass). The greedy choice of occurrences,
// the neighbours of each, which the full pass tallies, and the count edits made from the tally
// follow the full pass, on the old bytes; then the code goes where each occurrence's first byte
// stood, and a hole where its second did.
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

// Where the pair starts, by place in the text without holes, as many as fit.
struct pair_places {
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
                             unsigned char first, unsigned char second, size_t base,
                             pair_places& places) {
    uint64_t sum = 0;
    for (size_t k = 0; k < count; ++k) {
        const unsigned char* block = bytes + k * HASH_BLOCK;
        sum += hash_block(block, first_index + k);
        for (size_t i = 0; i < HASH_BLOCK; ++i)
            if (block[i] == first && block[i + 1] == second) places.add(base + k * HASH_BLOCK + i);
    }
    return sum;
}

using hash_and_find_function = uint64_t(const unsigned char*, size_t, uint64_t, unsigned char,
                                        unsigned char, size_t, pair_places&);

vector_choice<hash_and_find_function> hash_and_find_kernel{
    [](vector_features features) -> hash_and_find_function* {
        return LUMQ_WIDEST_PATH(features, hash_and_find_plain, hash_and_find);
    }};

// The last bytes of a text, fewer than a block and the byte after them or none: the hash and
// the places the plain way. `logical` is where they begin in the text.
uint64_t hash_and_find_end(const unsigned char* bytes, size_t length, size_t logical,
                           unsigned char first, unsigned char second, pair_places& places) {
    uint64_t sum = 0;
    size_t at = 0;
    for (; at + HASH_BLOCK <= length; at += HASH_BLOCK)
        sum += hash_block(bytes + at, (logical + at) / HASH_BLOCK);
    if (at < length)
        sum += hash_partial_block(bytes + at, length - at, (logical + at) / HASH_BLOCK);
    for (size_t i = 0; i + 1 < length; ++i)
        if (bytes[i] == first && bytes[i + 1] == second) places.add(logical + i);
    return sum;
}

// Copies the text's bytes in order, the holes left out, a piece at a time.
struct hole_skipper {
    const unsigned char* bytes;
    const std::vector<uint32_t>& holes;
    size_t spread;
    size_t at = 0;    // the next place to copy from
    size_t hole = 0;  // the first hole at or after it

    // Copies up to `wanted` bytes to `out`; returns how many, fewer only at the end.
    size_t copy(unsigned char* out, size_t wanted) {
        size_t copied = 0;
        while (copied < wanted && at < spread) {
            const size_t end = hole < holes.size() ? holes[hole] : spread;
            if (at == end) {
                ++at;
                ++hole;
                continue;
            }
            const size_t piece = std::min(end - at, wanted - copied);
            std::memcpy(out + copied, bytes + at, piece);
            copied += piece;
            at += piece;
        }
        return copied;
    }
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

size_t find_pair_and_hash(const unsigned char* bytes, size_t length, size_t spread,
                          const std::vector<uint32_t>& holes, unsigned char first,
                          unsigned char second, uint32_t* out, size_t capacity, uint64_t& hash) {
    pair_places places{out, capacity};
    hash_and_find_function* const whole_blocks = hash_and_find_kernel.get();
    uint64_t sum = 0;
    if (holes.empty()) {
        // Whole blocks while the byte after them is the text's; the rest the plain way.
        const size_t blocks = length > HASH_BLOCK ? (length - 1) / HASH_BLOCK : 0;
        sum += whole_blocks(bytes, blocks, 0, first, second, 0, places);
        const size_t done = blocks * HASH_BLOCK;
        sum += hash_and_find_end(bytes + done, length - done, done, first, second, places);
    } else {
        constexpr size_t PIECE = 4096;
        alignas(32) unsigned char buffer[PIECE + HASH_BLOCK + 1];
        hole_skipper skipper{bytes, holes, spread};
        size_t held = skipper.copy(buffer, PIECE + 1);
        size_t logical = 0;
        // Each time, the whole blocks of the buffer that the byte after them follows.
        while (held > HASH_BLOCK) {
            const size_t blocks = (held - 1) / HASH_BLOCK;
            sum +=
                whole_blocks(buffer, blocks, logical / HASH_BLOCK, first, second, logical, places);
            const size_t done = blocks * HASH_BLOCK;
            logical += done;
            std::memmove(buffer, buffer + done, held - done);
            held -= done;
            held += skipper.copy(buffer + held, PIECE + 1 - held);
        }
        sum += hash_and_find_end(buffer, held, logical, first, second, places);
    }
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
    const auto length = static_cast<size_t>(text.length);
    const size_t spread = stretches.holed() ? stretches.spread : length;
    const size_t expected = live.pair_count[pair_key(first, second)];
    if (expected * limits.spacing > spread) return false;
    if ((stretches.holes.size() + expected) * limits.hole_spacing > spread) return false;

    unsigned char* bytes = text.bytes();
    engine_state::sparse_lists& lists = engine.sparse_scratch;
    std::vector<uint32_t>& places = lists.places;
    places.resize(expected);
    uint64_t hash = 0;
    if (find_pair_and_hash(bytes, length, spread, stretches.holes,
                           static_cast<unsigned char>(first), static_cast<unsigned char>(second),
                           places.data(), expected, hash) != expected)
        return false;
    record_state_hash(engine.cycles, hash);

    // The occurrences, greedy from the left: in a run of one repeated byte, a place whose byte
    // the occurrence before took is not one. Each place in the text without holes is found in
    // the block by the holes before it.
    std::vector<uint32_t>& starts = lists.starts;
    std::vector<uint32_t>& ends = lists.ends;
    starts.clear();
    ends.clear();
    const std::vector<uint32_t>& holes = stretches.holes;
    size_t hole = 0;
    size_t taken_end = NONE;  // the place, without holes, of the last occurrence's second byte
    for (const uint32_t place : places) {
        if (place == taken_end) continue;
        while (hole < holes.size() && holes[hole] <= place + hole) ++hole;
        const size_t at = place + hole;
        starts.push_back(static_cast<uint32_t>(at));
        ends.push_back(static_cast<uint32_t>(next_byte(bytes, at, spread)));
        taken_end = size_t{place} + 1;
    }

    pass_tally tally;
    size_t previous_end = NONE;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t before = previous_byte(bytes, starts[i]);
        if (before != NONE) ++tally.left[bytes[before]];
        if (before != NONE && before == previous_end) ++tally.adjacent;
        const size_t after = next_byte(bytes, ends[i], spread);
        if (after != spread) ++tally.right[bytes[after]];
        previous_end = ends[i];
    }
    tally.replaced = static_cast<uint32_t>(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        bytes[starts[i]] = static_cast<unsigned char>(code);
        bytes[ends[i]] = 0;
    }
    apply_pass_tally(live, tally, code, first, second);

    std::vector<uint32_t>& merged = lists.holes;
    merged.resize(holes.size() + ends.size());
    std::merge(holes.begin(), holes.end(), ends.begin(), ends.end(), merged.begin());
    stretches.holes.swap(merged);
    stretches.spread = spread;
    text.length -= static_cast<int32_t>(starts.size());
    return true;
}

}  // namespace lumq
