// pair_pass: the step's pass over a stretch of text, a vector window at a time.
//
// Each window's occurrences are found together: a bit mask of the places where the pair
// starts, thinned so that occurrences do not overlap (in a run of the pair's byte x, x only
// every other place from the run's start counts), gives the places where the code goes and
// the bytes that drop out. A window without an occurrence is stored down unchanged; one with
// occurrences is packed by a byte shuffle, eight bytes at a time. Every store lands below the
// end of the window it came from, which has been read already, so the text is edited in place.
// The neighbours of each occurrence are tallied by byte value, not edited in the live counts:
// the merge does that once per step.
#include "pair_pass.h"

#include <cstring>

#include "state_hash.h"
#include "vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMQ_X86 1
#endif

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
// The same for a 32-byte window, where one or two occurrences are the common case: those are
// tallied without a branch, so only crowded windows pay for a loop whose end is hard to
// predict. It reads the neighbours from the old text at `old` (the window's first byte) before
// the window's stores change it, and the byte before the window from `before`: a byte loaded
// back from a vector just stored would wait for the store.
__attribute__((target("popcnt,bmi"))) inline void tally_from_text(const unsigned char* old,
                                                                  unsigned before, uint32_t taken,
                                                                  uint32_t previous_taken,
                                                                  pass_tally& tally) {
    tally.replaced += static_cast<uint32_t>(__builtin_popcount(taken));
    tally.adjacent +=
        static_cast<uint32_t>(__builtin_popcount(taken & ((taken << 2) | (previous_taken >> 30))));
    // A missing occurrence reads at 1 and adds 0.
    const unsigned at_first = taken != 0 ? static_cast<unsigned>(_tzcnt_u32(taken)) : 1;
    tally.left[at_first == 0 ? before : old[at_first - (at_first != 0)]] += taken != 0;
    tally.right[old[at_first + 2]] += taken != 0;
    const uint32_t after_first = taken & (taken - 1);
    const unsigned at_second =
        after_first != 0 ? static_cast<unsigned>(_tzcnt_u32(after_first)) : 1;
    tally.left[old[at_second - 1]] += after_first != 0;
    tally.right[old[at_second + 2]] += after_first != 0;
    for (uint32_t rest = after_first & (after_first - 1); rest != 0; rest &= rest - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(rest));
        ++tally.left[old[i - 1]];
        ++tally.right[old[i + 2]];
    }
}
#endif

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

// For each keep mask of eight bytes, the shuffle that packs the kept bytes to the front.
struct pack_table {
    uint64_t order[256];
    constexpr pack_table() : order{} {
        for (unsigned keep = 0; keep < 256; ++keep) {
            uint64_t shuffle = 0x8080808080808080ull;
            unsigned out = 0;
            for (unsigned i = 0; i < 8; ++i)
                if ((keep >> i) & 1) {
                    shuffle &= ~(uint64_t{0xFF} << (8 * out));
                    shuffle |= uint64_t{i} << (8 * out);
                    ++out;
                }
            order[keep] = shuffle;
        }
    }
};
constexpr pack_table PACK;

// A window without an occurrence is stored down as it is; one with occurrences is packed. The
// windows sit on the hash's block grid, so each window's bytes, in a register already, go
// into the hash too; the few bytes before the grid go byte by byte.
__attribute__((target("avx2,popcnt,bmi"))) size_t replace_avx2(
    unsigned char* bytes, size_t length, unsigned char first, unsigned char second,
    unsigned char code, pass_tally& tally, uint64_t logical_start) {
    const size_t grid = (HASH_BLOCK - logical_start % HASH_BLOCK) % HASH_BLOCK;
    const uint64_t grid_index = (logical_start + grid) / HASH_BLOCK;
    const size_t windows = length >= grid + 34 ? (length - grid - 34) / 32 + 1 : 0;
    {
        // The whole blocks after the last window, hashed before anything changes them.
        const size_t after = grid + 32 * windows;
        if (length >= after + HASH_BLOCK)
            tally.hash +=
                hash_blocks(bytes + after, (length - after) / HASH_BLOCK, grid_index + windows);
    }
    if (windows == 0) return finish_plain(bytes, length, first, second, code, tally, scan_state{});
    const scan_state lead =
        run_plain(bytes, length, first, second, code, tally, scan_state{}, grid);
    const __m256i want_first = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i want_second = _mm256_set1_epi8(static_cast<char>(second));
    const __m256i code_bytes = _mm256_set1_epi8(static_cast<char>(code));
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit_of_byte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    constexpr uint64_t HIGH_HALF = 0x0808080808080808ull;
    const __m256i positions =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    alignas(32) uint32_t key_start[8];
    for (unsigned j = 0; j < 8; ++j)
        key_start[j] = HASH_KEY_BASE[j] + static_cast<uint32_t>(grid_index) * HASH_KEY_STEP[j];
    __m256i key = _mm256_load_si256(reinterpret_cast<const __m256i*>(key_start));
    const __m256i key_step = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HASH_KEY_STEP));
    __m256i hash_sum = _mm256_setzero_si256();
    size_t read = grid;
    size_t write = lead.write;
    // The lead stopped at the grid, or one past it when an occurrence took the grid's byte.
    bool carry = lead.read == grid + 1;
    uint32_t previous_taken = carry ? 1u << 31 : (lead.previous_ended ? 1u << 30 : 0);
    int byte_before = carry ? first : lead.previous_byte;
    while (read + 34 <= length) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + read));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + read + 1));
        const __m256i mixed = _mm256_xor_si256(here, key);
        hash_sum =
            _mm256_add_epi64(hash_sum, _mm256_mul_epu32(mixed, _mm256_srli_epi64(mixed, 32)));
        key = _mm256_add_epi32(key, key_step);
        uint32_t starts = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_cmpeq_epi8(here, want_first), _mm256_cmpeq_epi8(next, want_second))));
        if (carry) starts &= ~1u;
        if (starts == 0 && !carry) {
            if (write != read) _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + write), here);
            write += 32;
            read += 32;
            previous_taken = 0;
            byte_before = -1;
            continue;
        }
        const auto taken = static_cast<uint32_t>(take_occurrences(starts));
        const unsigned char* old = bytes + read;
        const unsigned before =
            read == 0 ? 0 : static_cast<unsigned>(byte_before >= 0 ? byte_before : old[-1]);
        tally_from_text(old, before, taken, previous_taken, tally);
        if (read == 0 && (taken & 1) != 0) --tally.left[0];
        const unsigned char last_of_window = old[31];
        const auto at = static_cast<unsigned>(_tzcnt_u32(taken));
        if (!carry && (taken & (taken - 1)) == 0 && at < 31) {
            // One occurrence, inside the window, the common case where occurrences are
            // sparse: the bytes before it, the code, then the window read one byte on.
            const __m256i place = _mm256_set1_epi8(static_cast<char>(at));
            const __m256i before_it = _mm256_cmpgt_epi8(place, positions);
            const __m256i at_it = _mm256_cmpeq_epi8(place, positions);
            const __m256i moved =
                _mm256_blendv_epi8(_mm256_blendv_epi8(next, here, before_it), code_bytes, at_it);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + write), moved);
            write += 31;
            read += 32;
            carry = false;
            previous_taken = taken;
            byte_before = last_of_window;
            continue;
        }

        // The code where each occurrence starts, then the bytes that follow them dropped.
        const __m256i taken_bits = _mm256_cmpeq_epi8(
            _mm256_and_si256(
                _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(taken)), spread),
                bit_of_byte),
            bit_of_byte);
        const __m256i coded = _mm256_blendv_epi8(here, code_bytes, taken_bits);
        const uint32_t keep = ~((taken << 1) | (carry ? 1u : 0u));
        const unsigned keep0 = keep & 0xFF, keep1 = (keep >> 8) & 0xFF;
        const unsigned keep2 = (keep >> 16) & 0xFF, keep3 = keep >> 24;
        const __m256i order =
            _mm256_set_epi64x(static_cast<long long>(PACK.order[keep3] + HIGH_HALF),
                              static_cast<long long>(PACK.order[keep2]),
                              static_cast<long long>(PACK.order[keep1] + HIGH_HALF),
                              static_cast<long long>(PACK.order[keep0]));
        const __m256i packed = _mm256_shuffle_epi8(coded, order);
        const __m128i low = _mm256_castsi256_si128(packed);
        const __m128i high = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + write), low);
        write += static_cast<size_t>(__builtin_popcount(keep0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + write), _mm_unpackhi_epi64(low, low));
        write += static_cast<size_t>(__builtin_popcount(keep1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + write), high);
        write += static_cast<size_t>(__builtin_popcount(keep2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + write), _mm_unpackhi_epi64(high, high));
        write += static_cast<size_t>(__builtin_popcount(keep3));

        carry = (taken >> 31) != 0;
        previous_taken = taken;
        byte_before = last_of_window;
        read += 32;
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), hash_sum);
    tally.hash += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    const int before = byte_before >= 0 ? byte_before : (read == 0 ? -1 : bytes[read - 1]);
    return finish_plain(bytes, length, first, second, code, tally,
                        state_after_windows(bytes, read, write, carry, previous_taken, 32, before));
}

#endif

}  // namespace

size_t replace_pair_in_stretch(unsigned char* bytes, size_t length, unsigned char first,
                               unsigned char second, unsigned char code, pass_tally& tally,
                               uint64_t logical_start) {
#if LUMQ_X86
    switch (active_vector_level()) {
    case vector_level::avx2:
        return replace_avx2(bytes, length, first, second, code, tally, logical_start);
    case vector_level::sse2:
        return replace_sse2(bytes, length, first, second, code, tally, logical_start);
    case vector_level::plain: break;
    }
#endif
    hash_whole_blocks(bytes, length, logical_start, tally);
    return finish_plain(bytes, length, first, second, code, tally, scan_state{});
}

}  // namespace lumq
