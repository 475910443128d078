// pair_pass: the step's pass over a stretch of text, a vector window at a time.
//
// Each window's occurrences are found together: a bit mask of the places where the pair
// starts, thinned so that occurrences do not overlap (in a run of the pair's byte x, x only
// every other place from the run's start counts), gives the places where the code goes and
// the bytes that drop out. A window without an occurrence is stored down unchanged; one with
// occurrences is packed by a byte shuffle, eight bytes at a time. The vector path tests two
// windows at once and moves a lone occurrence by blending the block with itself read one byte
// on, which is cheaper than the shuffle. Every store lands below the end of the window it came
// from, which has been read already, so the text is edited in place.
// Once the text has shrunk by 66 bytes, stores can no longer reach the next chunk of 4 KB (nor,
// past a chunk, what is still to be read), and the vector path stops branching on where the
// occurrences are: each chunk is moved down block by block, then each occurrence writes its code
// and the bytes after it over the result (see move_chunk).
// The neighbours of each occurrence are tallied by byte value, not edited in the live counts:
// the merge does that once per step.
#include "pair_pass.h"

#include <cstring>

#include "state_hash.h"
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

// Where a window-at-a-time pass stopped, in the terms the byte-at-a-time loop goes on with.
struct scan_state {
    size_t read = 0;
    size_t write = 0;
    int previous_byte = -1;       // the old byte at read - 1, -1 at the start of the stretch
    bool previous_ended = false;  // an occurrence ended at read - 1
};

// Goes on byte by byte from `state` while occurrences may start before `stop`; returns where it
// stopped. With `stop` at the end it finishes the stretch, the last byte included.
scan_state run_plain(unsigned char* bytes, size_t length, unsigned char first, unsigned char second,
                     unsigned char code, pass_tally& tally, scan_state state, size_t stop) {
    size_t read = state.read;
    size_t write = state.write;
    int previous_byte = state.previous_byte;
    bool previous_ended = state.previous_ended;
    while (read < stop && read + 1 < length) {
        const unsigned char byte = bytes[read];
        if (byte == first && bytes[read + 1] == second) {
            if (previous_byte >= 0) ++tally.left[static_cast<unsigned>(previous_byte)];
            if (previous_ended) ++tally.adjacent;
            if (read + 2 < length) ++tally.right[bytes[read + 2]];
            ++tally.replaced;
            bytes[write++] = code;
            previous_byte = second;
            previous_ended = true;
            read += 2;
        } else {
            bytes[write++] = byte;
            previous_byte = byte;
            previous_ended = false;
            ++read;
        }
    }
    if (stop >= length && read + 1 == length) {
        bytes[write++] = bytes[read];
        ++read;
    }
    return {read, write, previous_byte, previous_ended};
}

size_t finish_plain(unsigned char* bytes, size_t length, unsigned char first, unsigned char second,
                    unsigned char code, pass_tally& tally, scan_state state) {
    return run_plain(bytes, length, first, second, code, tally, state, length).write;
}

// The hash of the whole blocks of the old text inside the stretch, read before any change.
void hash_whole_blocks(const unsigned char* bytes, size_t length, uint64_t logical_start,
                       pass_tally& tally) {
    if (!tally.hashing) return;
    const size_t grid = (HASH_BLOCK - logical_start % HASH_BLOCK) % HASH_BLOCK;
    if (length < grid + HASH_BLOCK) return;
    tally.hash += hash_blocks(bytes + grid, (length - grid) / HASH_BLOCK,
                              (logical_start + grid) / HASH_BLOCK);
}

// From the places where the pair starts, those greedy left-to-right replacement takes: in
// each run of consecutive places, the first and every second one after it. Adding the runs'
// even starting bits clears exactly the runs that start at an even place.
inline uint64_t take_occurrences(uint64_t starts_of_pair) {
    constexpr uint64_t EVEN = 0x5555555555555555ull;
    const uint64_t run_starts = starts_of_pair & ~(starts_of_pair << 1);
    const uint64_t in_even_runs = starts_of_pair & ~(starts_of_pair + (run_starts & EVEN));
    const uint64_t in_odd_runs = starts_of_pair & ~in_even_runs;
    return (in_even_runs & EVEN) | (in_odd_runs & ~EVEN);
}

// Tallies the neighbours of the occurrences `taken` of one window. `window` holds the old
// byte before the window, the window and the two old bytes after it.
inline void tally_window(const unsigned char* window, uint32_t taken, uint32_t previous_taken,
                         unsigned width, pass_tally& tally) {
    tally.replaced += static_cast<uint32_t>(__builtin_popcount(taken));
    const uint32_t ended_before = (taken << 2) | (previous_taken >> (width - 2));
    tally.adjacent += static_cast<uint32_t>(__builtin_popcount(taken & ended_before));
    for (uint32_t rest = taken; rest != 0; rest &= rest - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(rest));
        ++tally.left[window[i]];
        ++tally.right[window[i + 3]];
    }
}

#if LUMQ_X86

// The state the byte loop needs after `windows` windows of `width` bytes ended at `read`.
scan_state state_after_windows(const unsigned char* bytes, size_t read, size_t write, bool carry,
                               uint32_t previous_taken, unsigned width, int byte_before) {
    scan_state state;
    state.write = write;
    state.read = read + (carry ? 1 : 0);
    if (carry) {
        state.previous_byte = bytes[read];
        state.previous_ended = true;
    } else {
        state.previous_byte = read == 0 ? -1 : byte_before;
        state.previous_ended = ((previous_taken >> (width - 2)) & 1) != 0;
    }
    return state;
}

size_t replace_sse2(unsigned char* bytes, size_t length, unsigned char first, unsigned char second,
                    unsigned char code, pass_tally& tally, uint64_t logical_start) {
    hash_whole_blocks(bytes, length, logical_start, tally);
    const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
    const __m128i want_second = _mm_set1_epi8(static_cast<char>(second));
    alignas(16) unsigned char window[48];
    size_t read = 0;
    size_t write = 0;
    bool carry = false;  // the window's first byte ended an occurrence of the previous window
    uint32_t previous_taken = 0;
    int byte_before = -1;  // the old byte before the window, when the text there may be changed
    while (read + 18 <= length) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + read));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + read + 1));
        uint32_t starts = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, want_first), _mm_cmpeq_epi8(next, want_second))));
        if (carry) starts &= ~1u;
        if (starts == 0 && !carry) {
            if (write != read) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + write), here);
            write += 16;
            read += 16;
            previous_taken = 0;
            byte_before = -1;
            continue;
        }
        const auto taken = static_cast<uint32_t>(take_occurrences(starts));
        window[0] = read == 0 ? 0
                              : static_cast<unsigned char>(byte_before >= 0 ? byte_before
                                                                            : bytes[read - 1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(window + 1), here);
        window[17] = bytes[read + 16];
        window[18] = bytes[read + 17];
        tally_window(window, taken, previous_taken, 16, tally);
        if (read == 0 && (taken & 1) != 0) --tally.left[0];
        const uint32_t dropped = ((taken << 1) | (carry ? 1u : 0u)) & 0xFFFF;
        for (unsigned i = 0; i < 16; ++i) {
            if ((dropped >> i) & 1) continue;
            bytes[write++] = ((taken >> i) & 1) ? code : window[i + 1];
        }
        carry = (taken >> 15) != 0;
        previous_taken = taken;
        byte_before = window[16];
        read += 16;
    }
    const int before = byte_before >= 0 ? byte_before : (read == 0 ? -1 : bytes[read - 1]);
    return finish_plain(bytes, length, first, second, code, tally,
                        state_after_windows(bytes, read, write, carry, previous_taken, 16, before));
}

// For each keep mask of eight bytes, the shuffle that packs the kept bytes to the front: `low`
// for the first eight bytes of a 16-byte lane, `high` for the second eight.
struct pack_table {
    uint64_t low[256];
    uint64_t high[256];
    constexpr pack_table() : low{}, high{} {
        for (unsigned keep = 0; keep < 256; ++keep) {
            uint64_t shuffle = 0x8080808080808080ull;
            unsigned out = 0;
            for (unsigned i = 0; i < 8; ++i)
                if ((keep >> i) & 1) {
                    shuffle &= ~(uint64_t{0xFF} << (8 * out));
                    shuffle |= uint64_t{i} << (8 * out);
                    ++out;
                }
            low[keep] = shuffle;
            high[keep] = shuffle + 0x0808080808080808ull;
        }
    }
};
constexpr pack_table PACK;

// Neighbour tallies of a pass before they are added to its pass_tally, in four sets (see
// tally_block).
struct neighbour_set {
    uint32_t left[256];
    uint32_t right[256];
};
struct neighbour_tables {
    neighbour_set sets[4];
};

// Packs one 32-byte window: the code where each occurrence `taken` starts, the bytes in `drops`
// (each occurrence's second byte) left out; stores the rest at `out` and returns how many.
// Writes up to 32 bytes at `out`, past the kept ones too.
__attribute__((target("avx2,popcnt,bmi"))) inline size_t pack_window(unsigned char* out,
                                                                     __m256i here, uint32_t taken,
                                                                     uint32_t drops,
                                                                     __m256i code_bytes) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit_of_byte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i taken_bits = _mm256_cmpeq_epi8(
        _mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(taken)), spread),
                         bit_of_byte),
        bit_of_byte);
    const __m256i coded = _mm256_blendv_epi8(here, code_bytes, taken_bits);
    const uint32_t keep = ~drops;
    const unsigned keep0 = keep & 0xFF, keep1 = (keep >> 8) & 0xFF;
    const unsigned keep2 = (keep >> 16) & 0xFF, keep3 = keep >> 24;
    const __m256i order = _mm256_set_epi64x(
        static_cast<long long>(PACK.high[keep3]), static_cast<long long>(PACK.low[keep2]),
        static_cast<long long>(PACK.high[keep1]), static_cast<long long>(PACK.low[keep0]));
    const __m256i packed = _mm256_shuffle_epi8(coded, order);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    size_t written = 0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
    written += static_cast<size_t>(__builtin_popcount(keep0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_unpackhi_epi64(low, low));
    written += static_cast<size_t>(__builtin_popcount(keep1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), high);
    written += static_cast<size_t>(__builtin_popcount(keep2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_unpackhi_epi64(high, high));
    written += static_cast<size_t>(__builtin_popcount(keep3));
    return written;
}

// The places in the window `here` where the pair starts; `next` is the window one byte on.
__attribute__((target("avx2"))) inline uint32_t starts_of(__m256i here, __m256i next,
                                                          __m256i want_first, __m256i want_second) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
        _mm256_cmpeq_epi8(here, want_first), _mm256_cmpeq_epi8(next, want_second))));
}

// Adds a window's block to the hash and moves the keys on to the next block.
LUMQ_AVX2_TARGET inline void add_to_hash(__m256i here, __m256i& key, __m256i key_step,
                                         __m256i& hash_sum) {
    hash_sum = _mm256_add_epi64(hash_sum, hash_terms(vec256{here}, vec256{key}).v);
    key = _mm256_add_epi32(key, key_step);
}

// Tallies the neighbours of the occurrences `taken` of a block of up to WIDTH bytes at `old`,
// read before the block's stores change it; the byte before the block comes from `before`,
// since the previous block's stores may have changed it. The first two occurrences, the common
// case, are tallied without a branch (a missing one adds 0 to a slot it reads at the block's
// end), so only crowded blocks pay for a loop whose end is hard to predict. The increments go
// to the table sets `set` and `set` + 2 by turns, so that a common neighbour's increments seldom
// wait on each other's stores.
template <unsigned WIDTH>
__attribute__((target("popcnt,bmi"))) inline void tally_block(const unsigned char* old,
                                                              unsigned before, uint64_t taken,
                                                              unsigned set,
                                                              neighbour_tables& tables) {
    constexpr uint64_t LAST = uint64_t{1} << (WIDTH - 1);
    const auto at_first = static_cast<unsigned>(_tzcnt_u64(taken | LAST));
    const unsigned left_first = at_first == 0 ? before : old[at_first - (at_first != 0)];
    tables.sets[set].left[left_first] += taken != 0;
    tables.sets[set].right[old[at_first + 2]] += taken != 0;
    const uint64_t after_first = taken & (taken - 1);
    const auto at_second = static_cast<unsigned>(_tzcnt_u64(after_first | LAST));
    tables.sets[set + 2].left[old[at_second - 1]] += after_first != 0;
    tables.sets[set + 2].right[old[at_second + 2]] += after_first != 0;
    unsigned turn = set;
    for (uint64_t rest = after_first & (after_first - 1); rest != 0; rest &= rest - 1) {
        const auto i = static_cast<unsigned>(_tzcnt_u64(rest));
        ++tables.sets[turn].left[old[i - 1]];
        ++tables.sets[turn].right[old[i + 2]];
        turn ^= 2;
    }
}

// The windows sit on the hash's block grid, so each window's bytes, in a register already, go
// into the hash too; the few bytes before the grid go byte by byte. Two windows are tested
// together: a block of 64 bytes without an occurrence, the common case, is stored down as it
// is; any other is packed window by window, whatever its occurrences, so that how many there
// are costs no branch.
// The blocks of 64 bytes in a chunk of the pass where the text has shrunk enough for its
// stores to stay clear of the chunk (see replace_avx2), and how much it must have shrunk.
constexpr size_t FAR_BLOCKS = 64;
constexpr size_t FAR_BYTES = 64 * FAR_BLOCKS;
constexpr size_t FAR_SHIFT = FAR_BYTES + 128;
// Each chunk costs a fixed setup and a loop over its occurrences whose end is hard to foresee:
// where the text allows, chunks twice as long go at once. With their old bytes copied aside they
// need only SAVED_SHIFT; moved from the text, twice the shift. Until the text has shrunk by that,
// they are copied aside rather than cut in two: the copy costs less than a second chunk's setup.
constexpr size_t LONG_BLOCKS = 2 * FAR_BLOCKS;
constexpr size_t LONG_BYTES = 64 * LONG_BLOCKS;
constexpr size_t LONG_SHIFT = LONG_BYTES + 128;
// How much it must have shrunk for them to be moved at all, their old bytes copied aside: their
// stores, which reach 64 bytes past a block's place, must not reach the next chunk nor the
// byte before it.
constexpr size_t SAVED_SHIFT = 66;
// How far past a chunk's end its occurrences read old bytes (see move_chunk): the text must
// reach that far for the chunk to be moved at once.
constexpr size_t CHUNK_READS_PAST = 66;

// How far ahead of the block being read its cache line is asked for: a long text comes from
// memory, and the stream the hardware foresees on its own does not keep up with the pass.
constexpr size_t PREFETCH_AHEAD = 2048;

// Reads the chunks of FAR_BYTES, each where the text has shrunk by `shift` before it: adds its
// blocks to the hash, notes where its occurrences start in `spots` and moves each block down by
// the shift at its start; with SAVING it also copies the chunk to saved + 32. Each block is
// stored a block late, when its shift, which waits on the previous block's count, is long known,
// so that no store holds up the loads behind it; the first store puts back what is there. Two
// blocks go round the loop together, so that the blocks held for their stores need no copying.
struct chunk_reader {
    unsigned char* bytes = nullptr;
    uint32_t* spots = nullptr;
    // In a sparse chunk, the blocks that hold an occurrence instead: the places where the pair
    // starts in each, as a mask, and the block's place in the chunk.
    uint64_t* masks = nullptr;
    uint32_t* places = nullptr;
    __m256i want_first{};
    __m256i want_second{};
    __m256i key_low{};   // the key of the next block's first half
    __m256i key_high{};  // and of its second half
    __m256i two_steps{};
    __m256i sum{};
    bool hashing = true;               // whether the blocks go into the hash
    unsigned char* held_at = nullptr;  // where the block held for its stores goes
    __m256i held_low{};
    __m256i held_high{};
    unsigned char* next_at = nullptr;  // where the block being read goes
    uint32_t* spot = nullptr;          // where the next occurrence is noted
    size_t entry = 0;                  // in a sparse chunk, where the next block is noted
    size_t found = 0;                  // in a sparse chunk, the occurrences so far
    uint32_t at = 0;                   // the place of the block being read, in its chunk
    neighbour_tables* tables = nullptr;
    unsigned char code = 0;
    uint32_t adjacent = 0;
    size_t previous_end = 0;  // just past the last occurrence, 0 before the first
    // An occurrence on a chunk's last byte leaves its second byte to the next chunk, whose
    // first block moved down puts that byte on the code: the code is put back there.
    unsigned char* last_code = nullptr;
    // For a pair of one repeated byte, whose occurrences may overlap: 1 when an occurrence took
    // the last byte of the block before, whose next byte cannot start one.
    uint64_t carry = 0;

    template <bool SAVING, bool REPEATED, unsigned LISTED>
    __attribute__((target("avx2,popcnt,bmi"), always_inline)) inline void one_block(
        const unsigned char* block, unsigned char* saved_block) {
        _mm_prefetch(reinterpret_cast<const char*>(block + PREFETCH_AHEAD), _MM_HINT_T0);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        if (hashing) {
            sum = _mm256_add_epi64(sum, hash_terms(vec256{low}, vec256{key_low}).v);
            sum = _mm256_add_epi64(sum, hash_terms(vec256{high}, vec256{key_high}).v);
            key_low = _mm256_add_epi32(key_low, two_steps);
            key_high = _mm256_add_epi32(key_high, two_steps);
        }
        if constexpr (SAVING) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(saved_block), low);
            _mm256_store_si256(reinterpret_cast<__m256i*>(saved_block + 32), high);
        }
        uint64_t starts =
            uint64_t{starts_of(low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 1)),
                               want_first, want_second)} |
            uint64_t{starts_of(high,
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 33)),
                               want_first, want_second)}
                << 32;
        if constexpr (REPEATED) {
            starts = take_occurrences(starts & ~carry);
            carry = starts >> 63;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(held_at), held_low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(held_at + 32), held_high);
        held_at = next_at;
        held_low = low;
        held_high = high;
        const auto count = static_cast<size_t>(__builtin_popcountll(starts));
        if constexpr (LISTED == 0) {
            // Most blocks hold none: noting the block costs less than noting each place.
            masks[entry] = starts;
            places[entry] = at;
            entry += starts != 0;
            found += count;
        } else {
            // The first LISTED places are noted without a branch, whether or not they are
            // there, so that only a block more crowded than the chunk's kind pays for a loop.
            uint64_t rest = starts;
            spot[0] = at + static_cast<uint32_t>(_tzcnt_u64(rest));
#pragma GCC unroll 4
            for (unsigned k = 1; k < LISTED; ++k) {
                rest &= rest - 1;
                spot[k] = at + static_cast<uint32_t>(_tzcnt_u64(rest));
            }
            if (count > LISTED) {
                uint32_t* more = spot + LISTED;
                for (rest &= rest - 1; rest != 0; rest &= rest - 1)
                    *more++ = at + static_cast<uint32_t>(_tzcnt_u64(rest));
            }
            spot += count;
        }
        next_at += 64 - count;
        at += 64;
    }
};

// Writes the `found` occurrences noted in `spots` by their place in the chunk, whose old bytes
// are at `source` and whose start goes to `out`: occurrence i goes i places further down.
// Tallies their neighbours and those that touch the one before.
template <typename PLACES>
__attribute__((target("avx2,bmi"), noinline)) void write_occurrences(
    const unsigned char* source, unsigned char* out, PLACES spots, size_t found, unsigned char code,
    neighbour_tables& tables, chunk_reader& reader, size_t read) {
    auto previous_end =
        static_cast<uint32_t>(reader.previous_end - read);  // the same, in the chunk
    uint32_t adjacent = 0;
    // The tallies go to the first two table sets by turns, so that a common neighbour's
    // increments seldom wait on each other's stores.
    neighbour_set* set = &tables.sets[0];
    const uintptr_t other_set =
        reinterpret_cast<uintptr_t>(&tables.sets[0]) ^ reinterpret_cast<uintptr_t>(&tables.sets[1]);
    for (size_t i = 0; i < found; ++i, --out) {
        const uint32_t at = spots.next();
        const unsigned char* const here = source + at;
        const __m256i after_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + 2));
        const __m256i after_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + 34));
        ++set->left[here[-1]];
        ++set->right[here[2]];
        set = reinterpret_cast<neighbour_set*>(reinterpret_cast<uintptr_t>(set) ^ other_set);
        adjacent += at == previous_end;
        previous_end = at + 2;
        out[at] = code;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1), after_low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 33), after_high);
    }
    if (found != 0) reader.previous_end = read + previous_end;
    reader.adjacent += adjacent;
}

// The places noted one by one.
struct listed_places {
    const uint32_t* spot;
    uint32_t next() { return *spot++; }
};

// The places noted block by block, taken in order; the entry after the last block's is read
// but not used.
struct masked_places {
    const uint64_t* mask;
    const uint32_t* place;
    uint64_t rest;
    uint32_t base;
    masked_places(const uint64_t* masks, const uint32_t* places)
        : mask(masks), place(places), rest(masks[0]), base(places[0]) {}
    __attribute__((target("bmi"), always_inline)) uint32_t next() {
        const uint32_t at = base + static_cast<uint32_t>(_tzcnt_u64(rest));
        rest = _blsr_u64(rest);
        if (rest == 0) {
            rest = *++mask;
            base = *++place;
        }
        return at;
    }
};

// Moves the chunk at `read`, the text shrunk by `shift` before it; returns how many occurrences
// it holds. The chunk is first moved down whole, a block at a time, by the shift at the block's
// start, which puts right everything before the block's first occurrence; then each occurrence
// of the chunk, in order, writes its code and the 64 old bytes after it one place further down,
// which puts right everything up to the next. No branch depends on where the occurrences are.
// With SAVING the occurrences read their old bytes from the copy at saved + 32, from the byte
// before the chunk to 66 after it. The state is worked on in a copy of its own, which can stay
// in registers.
template <bool SAVING, bool REPEATED, unsigned LISTED, size_t BLOCKS>
__attribute__((target("avx2,popcnt,bmi"), noinline)) size_t move_chunk(chunk_reader& reader,
                                                                       size_t read, size_t shift,
                                                                       unsigned char* saved) {
    static_assert(BLOCKS % 2 == 0 && BLOCKS <= LONG_BLOCKS);
    constexpr size_t BYTES = 64 * BLOCKS;
    // Field by field: a copy of the whole, held blocks too, would go through memory.
    chunk_reader r;
    r.bytes = reader.bytes;
    r.spots = reader.spots;
    r.masks = reader.masks;
    r.places = reader.places;
    r.want_first = reader.want_first;
    r.want_second = reader.want_second;
    r.key_low = reader.key_low;
    r.key_high = reader.key_high;
    r.two_steps = reader.two_steps;
    r.sum = reader.sum;
    r.hashing = reader.hashing;
    r.tables = reader.tables;
    r.code = reader.code;
    r.carry = reader.carry;
    const unsigned char* old = r.bytes + read;
    if constexpr (SAVING) saved[31] = r.bytes[read - 1];
    r.held_at = r.bytes + read - shift;
    r.held_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.held_at));
    r.held_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.held_at + 32));
    r.next_at = r.held_at;
    r.spot = r.spots;
    r.entry = 0;
    r.found = 0;
    r.at = 0;
    for (size_t b = 0; b < BLOCKS; b += 2, old += 128) {
        r.one_block<SAVING, REPEATED, LISTED>(old, saved + 32 + 64 * b);
        r.one_block<SAVING, REPEATED, LISTED>(old + 64, saved + 96 + 64 * b);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.held_at), r.held_low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.held_at + 32), r.held_high);
    if constexpr (SAVING) {
        for (const size_t x : {0, 32, 34})
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(saved + 32 + BYTES + x),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.bytes + read + BYTES + x)));
    }
    const size_t found = LISTED == 0 ? r.found : static_cast<size_t>(r.spot - r.spots);
    *reader.last_code = r.code;
    unsigned char* const out = r.bytes + (read - shift);
    const unsigned char* const source = SAVING ? saved + 32 : r.bytes + read;
    if constexpr (LISTED == 0) {
        if (found != 0) {
            // The entry after the last is read on the way, though never used.
            r.masks[r.entry] = 0;
            r.places[r.entry] = 0;
            write_occurrences(source, out, masked_places(r.masks, r.places), found, r.code,
                              *r.tables, reader, read);
            const size_t last = r.entry - 1;
            const uint32_t last_at =
                r.places[last] + 63 - static_cast<uint32_t>(__builtin_clzll(r.masks[last]));
            reader.last_code = out + 1 + last_at - found;
        }
    } else {
        write_occurrences(source, out, listed_places{r.spots}, found, r.code, *r.tables, reader,
                          read);
        if (found != 0) reader.last_code = out + 1 + r.spots[found - 1] - found;
    }
    reader.key_low = r.key_low;
    reader.key_high = r.key_high;
    reader.sum = r.sum;
    reader.carry = r.carry;
    return found;
}

// Every kind of chunk mover, by whether it copies the old bytes aside, whether the pair is of
// one repeated byte and how its occurrences are noted (see chunk_reader::one_block): block by
// block where they are sparse, place by place, the first two or four of a block without a
// branch, where they are not.
using chunk_mover = size_t (*)(chunk_reader&, size_t, size_t, unsigned char*);
template <bool SAVING, bool REPEATED, size_t BLOCKS>
constexpr chunk_mover MOVERS_OF_KIND[3] = {move_chunk<SAVING, REPEATED, 0, BLOCKS>,
                                           move_chunk<SAVING, REPEATED, 2, BLOCKS>,
                                           move_chunk<SAVING, REPEATED, 4, BLOCKS>};
template <size_t BLOCKS>
constexpr const chunk_mover* CHUNK_MOVERS[4] = {
    MOVERS_OF_KIND<false, false, BLOCKS>, MOVERS_OF_KIND<false, true, BLOCKS>,
    MOVERS_OF_KIND<true, false, BLOCKS>, MOVERS_OF_KIND<true, true, BLOCKS>};

// How a chunk's occurrences are best noted, by how many the blocks hold on average: block by
// block below 0.4, the first four of each at once from 1.5, the first two between.
unsigned way_to_note(size_t found, size_t blocks) {
    return 5 * found < 2 * blocks ? 0 : (2 * found < 3 * blocks ? 1 : 2);
}

__attribute__((target("avx2,popcnt,bmi"))) size_t replace_avx2(
    unsigned char* bytes, size_t length, unsigned char first, unsigned char second,
    unsigned char code, pass_tally& tally, uint64_t logical_start) {
    const size_t grid = (HASH_BLOCK - logical_start % HASH_BLOCK) % HASH_BLOCK;
    const uint64_t grid_index = (logical_start + grid) / HASH_BLOCK;
    const size_t windows = length >= grid + 34 ? (length - grid - 34) / 32 + 1 : 0;
    {
        // The whole blocks after the last window, hashed before anything changes them.
        const size_t after = grid + 32 * windows;
        if (tally.hashing && length >= after + HASH_BLOCK)
            tally.hash +=
                hash_blocks(bytes + after, (length - after) / HASH_BLOCK, grid_index + windows);
    }
    if (windows == 0) return finish_plain(bytes, length, first, second, code, tally, scan_state{});
    const scan_state lead =
        run_plain(bytes, length, first, second, code, tally, scan_state{}, grid);
    const __m256i want_first = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i want_second = _mm256_set1_epi8(static_cast<char>(second));
    const __m256i code_bytes = _mm256_set1_epi8(static_cast<char>(code));
    alignas(32) uint32_t key_start[8];
    hash_keys_of(grid_index, key_start);
    __m256i key = _mm256_load_si256(reinterpret_cast<const __m256i*>(key_start));
    const __m256i key_step = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HASH_KEY_STEP));
    __m256i hash_sum = _mm256_setzero_si256();
    const bool hashing = tally.hashing;
    neighbour_tables tables{};
    size_t read = grid;
    size_t write = lead.write;
    // The lead stopped at the grid, or one past it when an occurrence took the grid's byte.
    uint64_t carry = lead.read == grid + 1 ? 1 : 0;  // the window's first byte is dropped
    // Bit 0: an occurrence ended right before the window; bit 1: one ends on its first byte.
    uint64_t ended = carry != 0 ? 2 : (lead.previous_ended ? 1 : 0);
    unsigned byte_before = carry != 0 ? first : static_cast<unsigned>(lead.previous_byte);
    // At the text's start no pair ends before the first byte: the slot the tally gives the
    // missing neighbour is taken back here.
    if (read == 0) {
        byte_before = 0;
        if (bytes[0] == first && bytes[1] == second) --tally.left[0];
    }
    const __m256i positions =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i positions_high = _mm256_add_epi8(positions, _mm256_set1_epi8(32));
    constexpr uint64_t EDGES = uint64_t{1} << 63 | 1;  // the block's first and last places
    const size_t read_start = read;
    const size_t write_start = write;
    const uint64_t carry_start = carry;
    uint32_t adjacent = 0;
    const size_t blocks_end = read + 64 * (windows / 2);
    // Occurrences of a pair of two different bytes never overlap: each block's places where
    // the pair starts are its occurrences; those of one repeated byte are taken from its runs.
    // Once the text has shrunk by SAVED_SHIFT, a chunk's stores cannot reach the next chunk.
    const bool apart = first != second;
    for (unsigned set = 0; read < blocks_end; set ^= 1) {
        if (carry == 0 && read - write >= SAVED_SHIFT &&
            read + FAR_BYTES + CHUNK_READS_PAST <= length && read + FAR_BYTES <= blocks_end) {
            // Chunk by chunk, with no branch on where the occurrences are (see move_chunk).
            // Where the chunk's occurrences start, by their place in the chunk.
            alignas(32) uint32_t spots[LONG_BLOCKS * 32 + 4];
            alignas(32) uint64_t masks[LONG_BLOCKS + 1];
            alignas(32) uint32_t places[LONG_BLOCKS + 1];
            unsigned char spare = 0;
            // Until the text has shrunk by more than a chunk, the chunk's stores reach its own
            // old bytes: the occurrences read theirs from a copy taken as the chunk is read.
            alignas(32) unsigned char saved[LONG_BYTES + 128];
            chunk_reader mover;
            mover.bytes = bytes;
            mover.spots = spots;
            mover.masks = masks;
            mover.places = places;
            mover.want_first = want_first;
            mover.want_second = want_second;
            mover.two_steps = _mm256_add_epi32(key_step, key_step);
            mover.tables = &tables;
            mover.code = code;
            mover.previous_end = (ended & 1) != 0 ? read : 0;
            mover.last_code = &spare;
            mover.key_low = key;
            mover.key_high = _mm256_add_epi32(key, key_step);
            mover.sum = hash_sum;
            mover.hashing = hashing;
            // Each occurrence so far has dropped a byte.
            unsigned noting = way_to_note(read - write, read / 64 + 1);
            do {
                const size_t chunk_shift = read - write;
                // A long chunk copied aside costs less than two short ones moved from the text.
                const bool long_fits = read + LONG_BYTES + CHUNK_READS_PAST <= length &&
                                       read + LONG_BYTES <= blocks_end;
                const bool saving = chunk_shift < (long_fits ? LONG_SHIFT : FAR_SHIFT);
                const size_t blocks = long_fits ? LONG_BLOCKS : FAR_BLOCKS;
                const chunk_mover move =
                    (long_fits
                         ? CHUNK_MOVERS<LONG_BLOCKS>
                         : CHUNK_MOVERS<FAR_BLOCKS>)[(saving ? 2 : 0) + (apart ? 0 : 1)][noting];
                const size_t found = move(mover, read, chunk_shift, saved);
                // The next chunk is likely to be like this one.
                noting = way_to_note(found, blocks);
                read += long_fits ? LONG_BYTES : FAR_BYTES;
                write = read - chunk_shift - found;
            } while (read + FAR_BYTES + CHUNK_READS_PAST <= length &&
                     read + FAR_BYTES <= blocks_end);
            key = mover.key_low;
            hash_sum = mover.sum;
            adjacent += mover.adjacent;
            const size_t previous_end = mover.previous_end;
            // An occurrence on the last byte leaves its second byte to the next block, which
            // the blocks one at a time drop themselves.
            carry = previous_end == read + 1 ? 1 : 0;
            write += carry;
            ended = carry != 0 ? 2 : (previous_end == read ? 1 : 0);
            byte_before = bytes[read - 1];
            continue;
        }
        const unsigned char* old = bytes + read;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + 32));
        const __m256i next_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + 1));
        const __m256i next_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + 33));
        if (hashing) {
            add_to_hash(low, key, key_step, hash_sum);
            add_to_hash(high, key, key_step, hash_sum);
        }
        const uint64_t starts =
            (uint64_t{starts_of(low, next_low, want_first, want_second)} |
             uint64_t{starts_of(high, next_high, want_first, want_second)} << 32) &
            ~carry;
        const unsigned last_of_block = old[63];
        if ((starts | carry) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + write), low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + write + 32), high);
            write += 64;
            read += 64;
            ended = 0;
            byte_before = last_of_block;
            continue;
        }
        if (((starts & (starts - 1)) | carry | (starts & EDGES)) == 0) {
            // One occurrence, away from the block's edges and from any other, the common case
            // where occurrences are sparse: the bytes before it, the code, then the block read
            // one byte on.
            const auto at = static_cast<unsigned>(_tzcnt_u64(starts));
            const __m256i place = _mm256_set1_epi8(static_cast<char>(at));
            const __m256i moved_low = _mm256_blendv_epi8(
                _mm256_blendv_epi8(next_low, low, _mm256_cmpgt_epi8(place, positions)), code_bytes,
                _mm256_cmpeq_epi8(place, positions));
            const __m256i moved_high = _mm256_blendv_epi8(
                _mm256_blendv_epi8(next_high, high, _mm256_cmpgt_epi8(place, positions_high)),
                code_bytes, _mm256_cmpeq_epi8(place, positions_high));
            ++tables.sets[set].left[old[at - 1]];
            ++tables.sets[set].right[old[at + 2]];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + write), moved_low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + write + 32), moved_high);
            write += 63;
            read += 64;
            ended = starts >> 62;
            byte_before = last_of_block;
            continue;
        }
        const uint64_t taken = take_occurrences(starts);
        tally_block<64>(old, byte_before, taken, set, tables);
        adjacent += static_cast<uint32_t>(__builtin_popcountll(taken & ((taken << 2) | ended)));
        const uint64_t drops = (taken << 1) | carry;
        write += pack_window(bytes + write, low, static_cast<uint32_t>(taken),
                             static_cast<uint32_t>(drops), code_bytes);
        write += pack_window(bytes + write, high, static_cast<uint32_t>(taken >> 32),
                             static_cast<uint32_t>(drops >> 32), code_bytes);
        carry = taken >> 63;
        ended = taken >> 62;
        byte_before = last_of_block;
        read += 64;
    }
    if ((windows & 1) != 0) {
        // The last window alone, where the tally must not read past its own end.
        const unsigned char* old = bytes + read;
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old));
        if (hashing) add_to_hash(here, key, key_step, hash_sum);
        const uint32_t starts =
            starts_of(here, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + 1)),
                      want_first, want_second) &
            ~static_cast<uint32_t>(carry);
        const unsigned last_of_window = old[31];
        const auto taken = static_cast<uint32_t>(take_occurrences(starts));
        tally_block<32>(old, byte_before, taken, 0, tables);
        adjacent += static_cast<uint32_t>(
            __builtin_popcount(taken & ((taken << 2) | static_cast<uint32_t>(ended))));
        write += pack_window(bytes + write, here, taken,
                             (taken << 1) | static_cast<uint32_t>(carry), code_bytes);
        carry = taken >> 31;
        ended = taken >> 30;
        byte_before = last_of_window;
        read += 32;
    }
    for (unsigned v = 0; v < 256; ++v) {
        tally.left[v] += tables.sets[0].left[v] + tables.sets[1].left[v] + tables.sets[2].left[v] +
                         tables.sets[3].left[v];
        tally.right[v] += tables.sets[0].right[v] + tables.sets[1].right[v] +
                          tables.sets[2].right[v] + tables.sets[3].right[v];
    }
    // Each occurrence drops one byte: those the windows passed, less the one dropped on entry
    // that the lead counted, with the one waiting on exit that they counted.
    tally.replaced +=
        static_cast<uint32_t>((read - read_start) - (write - write_start) - carry_start + carry);
    tally.adjacent += adjacent;
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), hash_sum);
    tally.hash += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    scan_state state;
    state.write = write;
    state.read = read + carry;
    state.previous_byte = carry != 0 ? bytes[read] : static_cast<int>(byte_before);
    state.previous_ended = carry != 0 || (ended & 1) != 0;
    return finish_plain(bytes, length, first, second, code, tally, state);
}

#endif

size_t replace_plain(unsigned char* bytes, size_t length, unsigned char first, unsigned char second,
                     unsigned char code, pass_tally& tally, uint64_t logical_start) {
    hash_whole_blocks(bytes, length, logical_start, tally);
    return finish_plain(bytes, length, first, second, code, tally, scan_state{});
}

using replace_function = size_t(unsigned char*, size_t, unsigned char, unsigned char, unsigned char,
                                pass_tally&, uint64_t);

replace_function* choose_replace(vector_features features) {
#if LUMQ_X86
    if (features & VECTOR_AVX2) return replace_avx2;
    if (features & VECTOR_SSE2) return replace_sse2;
#endif
    (void)features;
    return replace_plain;
}

vector_choice<replace_function> replace_kernel{choose_replace};

}  // namespace

size_t replace_pair_in_stretch(unsigned char* bytes, size_t length, unsigned char first,
                               unsigned char second, unsigned char code, pass_tally& tally,
                               uint64_t logical_start) {
    return replace_kernel.get()(bytes, length, first, second, code, tally, logical_start);
}

}  // namespace lumq
