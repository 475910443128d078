// block_census: line feeds counted and the bytes that matter flagged, a vector at a time.
//
// The vector paths count line feeds in byte lanes (a compare gives -1 per match, subtracted
// from the lane) and fold the lanes into 64-bit sums before any lane can pass 255.
#include "block_census.h"

#include <cstdint>

#include "byte_values.h"
#include "vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMQ_X86 1
#endif

namespace lumq {

namespace {

// Adds to `census` instead of overwriting it, so it can finish the tail after a vector path as
// well as take a whole block by itself.
void census_plain(const unsigned char* bytes, size_t count, block_census& census) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned char byte = bytes[i];
        census.line_feeds += byte == LINE_FEED;
        census.needs_text_mode |= byte == CARRIAGE_RETURN || byte == CTRL_Z;
        census.holds_nul |= byte == 0;
    }
}

#if LUMQ_X86
// A lane that took a 256th match would wrap to 0 and lose 256 line feeds.
constexpr size_t LANE_LIMIT = 255;  // vectors a byte lane can count before it is folded

// Covers whole 16-byte vectors only and returns how many bytes that was; the caller must count the
// rest. For 5000 bytes the inner loop runs 255 rounds (4080 bytes), then 57 more (912), and 4992
// is returned, leaving 8.
size_t census_sse2(const unsigned char* bytes, size_t count, block_census& census) {
    const __m128i line_feed = _mm_set1_epi8(static_cast<char>(LINE_FEED));
    const __m128i carriage_return = _mm_set1_epi8(static_cast<char>(CARRIAGE_RETURN));
    const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(CTRL_Z));
    const __m128i zero = _mm_setzero_si128();
    __m128i text_mode = zero;
    __m128i nul = zero;
    __m128i sums = zero;
    size_t i = 0;
    while (i + 16 <= count) {
        __m128i lanes = zero;
        for (size_t round = 0; round < LANE_LIMIT && i + 16 <= count; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, line_feed));
            // The flags only gather match masks by OR, which cannot overflow, so unlike the lanes
            // they run through the whole block without folding.
            text_mode = _mm_or_si128(text_mode, _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return),
                                                             _mm_cmpeq_epi8(v, ctrl_z)));
            nul = _mm_or_si128(nul, _mm_cmpeq_epi8(v, zero));
        }
        // The sum of absolute differences against zero adds each group of eight lanes into one
        // 64-bit half, at most 8 * 255 = 2040 per fold.
        sums = _mm_add_epi64(sums, _mm_sad_epu8(lanes, zero));
    }
    uint64_t parts[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(parts), sums);
    census.line_feeds += static_cast<size_t>(parts[0] + parts[1]);
    // A match leaves its lane all ones, so a single set bit in the mask means the byte occurred
    // somewhere.
    census.needs_text_mode |= _mm_movemask_epi8(text_mode) != 0;
    census.holds_nul |= _mm_movemask_epi8(nul) != 0;
    return i;
}

// The attribute compiles this one function for AVX2 whatever the build's baseline, so it may be
// called only once the CPU is known to have it. Same method as census_sse2 with 32-byte vectors:
// up to 31 bytes are left over.
__attribute__((target("avx2"))) size_t census_avx2(const unsigned char* bytes, size_t count,
                                                   block_census& census) {
    const __m256i line_feed = _mm256_set1_epi8(static_cast<char>(LINE_FEED));
    const __m256i carriage_return = _mm256_set1_epi8(static_cast<char>(CARRIAGE_RETURN));
    const __m256i ctrl_z = _mm256_set1_epi8(static_cast<char>(CTRL_Z));
    const __m256i zero = _mm256_setzero_si256();
    __m256i text_mode = zero;
    __m256i nul = zero;
    __m256i sums = zero;
    size_t i = 0;
    while (i + 32 <= count) {
        __m256i lanes = zero;
        for (size_t round = 0; round < LANE_LIMIT && i + 32 <= count; ++round, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(v, line_feed));
            text_mode =
                _mm256_or_si256(text_mode, _mm256_or_si256(_mm256_cmpeq_epi8(v, carriage_return),
                                                           _mm256_cmpeq_epi8(v, ctrl_z)));
            nul = _mm256_or_si256(nul, _mm256_cmpeq_epi8(v, zero));
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(lanes, zero));
    }
    // The aligned store below faults on an address that is not a multiple of 32.
    alignas(32) uint64_t parts[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(parts), sums);
    census.line_feeds += static_cast<size_t>(parts[0] + parts[1] + parts[2] + parts[3]);
    census.needs_text_mode |= _mm256_movemask_epi8(text_mode) != 0;
    census.holds_nul |= _mm256_movemask_epi8(nul) != 0;
    return i;
}
#endif

}  // namespace

block_census take_block_census(const unsigned char* bytes, size_t count) {
    block_census census;
    size_t done = 0;
#if LUMQ_X86
    // The active level never exceeds what the CPU offers, which keeps the AVX2 call legal.
    switch (active_vector_level()) {
    case vector_level::avx2: done = census_avx2(bytes, count, census); break;
    case vector_level::sse2: done = census_sse2(bytes, count, census); break;
    case vector_level::plain: break;
    }
#endif
    // Takes the bytes short of a full vector, or the whole block when `done` is still 0.
    census_plain(bytes + done, count - done, census);
    return census;
}

}  // namespace lumq
