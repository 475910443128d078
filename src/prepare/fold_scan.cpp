// fold_scan: the search for places where a cleanup fold may start, plain and vectorised.
//
// The search strings are 1B 08 1C, 1B 02 1C, "<130>", ". .", "...", "* *", "***", "---" and
// "--". A place is a candidate when its next three bytes begin one of them ("--" needs two):
// the plain scan tests that byte by byte, the vector scans test 32 or 16 places at once with
// three overlapping loads.
#include "fold_scan.h"

#include <array>

#include "vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMQ_X86 1
#endif

namespace lumq {

namespace {

constexpr unsigned char ESC = 0x1B;

// `left` is the number of bytes from `at` to the end and must be at least 1, as the first byte is
// read unchecked; each later read is guarded by its own test.
bool is_candidate(const unsigned char* at, size_t left) {
    const unsigned char c0 = at[0];
    if (left < 2) return false;
    const unsigned char c1 = at[1];
    // Decided before the three-byte test, so that "--" as the last two bytes is still found. It
    // covers "---" as well.
    if (c0 == '-') return c1 == '-';
    if (left < 3) return false;
    const unsigned char c2 = at[2];
    switch (c0) {
    case ESC: return (c1 == 0x08 || c1 == 0x02) && c2 == 0x1C;
    // Only the first three of the five bytes are tested, so "<13x" is a candidate too. That costs
    // a fold attempt that finds nothing; the full comparison is left to the fold.
    case '<': return c1 == '1' && c2 == '3';
    case '.': return (c1 == ' ' || c1 == '.') && c2 == '.';
    case '*': return (c1 == ' ' || c1 == '*') && c2 == '*';
    default: return false;
    }
}

// Returns `length` when there is no candidate. The vector scans end here too, for the places too
// near the end for their loads.
size_t find_plain(const unsigned char* bytes, size_t from, size_t length) {
    for (size_t at = from; at < length; ++at)
        if (is_candidate(bytes + at, length - at)) return at;
    return length;
}

#if LUMQ_X86
inline __m128i same(__m128i v, int byte) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte)));
}

size_t find_sse2(const unsigned char* bytes, size_t from, size_t length) {
    size_t at = from;
    // The third load reads up to byte at + 17, hence the 2 extra. With 20 bytes from 0, one round
    // tests places 0 to 15 and find_plain takes 16 to 19. Adding on the left keeps a short length
    // from wrapping below zero.
    for (; at + 16 + 2 <= length; at += 16) {
        // Lane i of c0, c1 and c2 holds the first, second and third byte of place at + i, so a
        // match that runs past the 16 places is still seen whole.
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 1));
        const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 2));
        const __m128i space1 = same(c1, ' ');
        const __m128i dots = _mm_and_si128(_mm_and_si128(same(c0, '.'), same(c2, '.')),
                                           _mm_or_si128(space1, same(c1, '.')));
        const __m128i stars = _mm_and_si128(_mm_and_si128(same(c0, '*'), same(c2, '*')),
                                            _mm_or_si128(space1, same(c1, '*')));
        const __m128i hyphens = _mm_and_si128(same(c0, '-'), same(c1, '-'));
        const __m128i escapes = _mm_and_si128(_mm_and_si128(same(c0, ESC), same(c2, 0x1C)),
                                              _mm_or_si128(same(c1, 0x08), same(c1, 0x02)));
        const __m128i readable =
            _mm_and_si128(_mm_and_si128(same(c0, '<'), same(c1, '1')), same(c2, '3'));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(dots, stars), _mm_or_si128(hyphens, _mm_or_si128(escapes, readable)))));
        // Bit i stands for place at + i, so the lowest set bit is the earliest candidate: a mask
        // of 0x28 gives at + 3. The test for 0 must come first, since __builtin_ctz is undefined
        // there.
        if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
    }
    return find_plain(bytes, at, length);
}

// Carries the same target as find_avx2, which calls it, because AVX2 intrinsics need that target
// enabled.
__attribute__((target("avx2"))) inline __m256i same(__m256i v, int byte) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(byte)));
}

// Needs 34 readable bytes a round. The remainder goes to find_sse2, which may fit one more round
// of 16 places before the plain scan ends the search.
__attribute__((target("avx2"))) size_t find_avx2(const unsigned char* bytes, size_t from,
                                                 size_t length) {
    size_t at = from;
    for (; at + 32 + 2 <= length; at += 32) {
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 1));
        const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 2));
        const __m256i space1 = same(c1, ' ');
        const __m256i dots = _mm256_and_si256(_mm256_and_si256(same(c0, '.'), same(c2, '.')),
                                              _mm256_or_si256(space1, same(c1, '.')));
        const __m256i stars = _mm256_and_si256(_mm256_and_si256(same(c0, '*'), same(c2, '*')),
                                               _mm256_or_si256(space1, same(c1, '*')));
        const __m256i hyphens = _mm256_and_si256(same(c0, '-'), same(c1, '-'));
        const __m256i escapes = _mm256_and_si256(_mm256_and_si256(same(c0, ESC), same(c2, 0x1C)),
                                                 _mm256_or_si256(same(c1, 0x08), same(c1, 0x02)));
        const __m256i readable =
            _mm256_and_si256(_mm256_and_si256(same(c0, '<'), same(c1, '1')), same(c2, '3'));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_or_si256(dots, stars),
                            _mm256_or_si256(hyphens, _mm256_or_si256(escapes, readable)))));
        if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
    }
    return find_sse2(bytes, at, length);
}
#endif

// Marks each byte that occurs in a search string. A search string added to the folds needs its
// bytes here and its opening in all three scans.
constexpr std::array<bool, 256> make_fold_bytes() {
    std::array<bool, 256> table{};
    for (const char byte : "\x1B\x08\x02\x1C<130>. *-")
        table[static_cast<unsigned char>(byte)] = true;
    // The loop over the literal also visits its closing zero byte, which belongs to no search
    // string.
    table[0] = false;
    return table;
}

constexpr std::array<bool, 256> FOLD_BYTES = make_fold_bytes();

}  // namespace

// The first candidate at or after `from`, or `length` if there is none, whichever scan runs.
size_t find_fold_candidate(const unsigned char* bytes, size_t from, size_t length) {
#if LUMQ_X86
    switch (active_vector_level()) {
    case vector_level::avx2: return find_avx2(bytes, from, length);
    case vector_level::sse2: return find_sse2(bytes, from, length);
    case vector_level::plain: break;
    }
#endif
    return find_plain(bytes, from, length);
}

// Wider than the candidate test: a lone space or '1' passes. apply_cleanups uses it to grow a
// candidate in both directions, so a search byte missing from the table would cut a stretch
// through the middle of an occurrence.
bool may_take_part_in_fold(unsigned char byte) { return FOLD_BYTES[byte]; }

}  // namespace lumq
