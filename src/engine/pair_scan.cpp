// pair_scan: the engine's hot loop, one pass that compares and moves a vector at a time.
//
// Once the text has shrunk by at least a vector's width behind the read position, a vector can
// be stored at the write position before the compare result is known: whatever it writes past
// the bytes that belong there is consumed input. Until then the bytes are moved with memmove.
#include "pair_scan.h"

#include <cstring>

#include "vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Where this stays undefined, `#if LUMQ_X86` reads it as 0 and only the scalar path is built.
#define LUMQ_X86 1
#endif

namespace lumq {

namespace {

// Also finishes the tail the vector versions leave. The test at the last q, end - 1, reads
// bytes[end - 1 + far.offset], hence the caller's promise of readable bytes past `end`.
size_t move_scalar(unsigned char* bytes, size_t read, size_t& write, size_t end,
                   unsigned char first, unsigned char second, const far_byte& far) {
    size_t q = read;
    while (q < end &&
           !(bytes[q] == first && bytes[q + 1] == second && bytes[q + far.offset] == far.value))
        ++q;
    // The two ranges overlap when the gap is shorter than the run, so memcpy would not do.
    if (write != read) std::memmove(bytes + write, bytes + read, q - read);
    write += q - read;
    return q;
}

#if LUMQ_X86
size_t move_sse2(unsigned char* bytes, size_t read, size_t& write, size_t end, unsigned char first,
                 unsigned char second, const far_byte& far) {
    const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
    const __m128i want_second = _mm_set1_epi8(static_cast<char>(second));
    const __m128i want_far = _mm_set1_epi8(static_cast<char>(far.value));
    // Stays fixed for the whole call, as both positions advance by the same amount; `write` itself
    // is only updated on the way out.
    const size_t distance = read - write;
    // With a gap of 16 or more, a store ends at or before p and never touches unread input: at p =
    // 100 and distance 20 it fills 80 to 95.
    const bool store_ahead = distance >= 16;
    size_t p = read;
    while (p + 16 <= end) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p + 1));
        const __m128i away =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p + far.offset));
        // Bit k is set when a candidate starts at p + k, so the lowest set bit is the first one:
        // mask 0b101000 gives q = p + 3.
        const int mask = _mm_movemask_epi8(_mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(here, want_first), _mm_cmpeq_epi8(next, want_second)),
            _mm_cmpeq_epi8(away, want_far)));
        if (store_ahead) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + p - distance), here);
        if (mask != 0) {
            const size_t q = p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            if (!store_ahead && distance != 0) std::memmove(bytes + write, bytes + read, q - read);
            write += q - read;
            return q;
        }
        p += 16;
    }
    // No candidate so far: the run put off during the loop moves at once, and the fewer than 16
    // starts left go to the scalar loop.
    if (!store_ahead && distance != 0) std::memmove(bytes + write, bytes + read, p - read);
    write += p - read;
    return move_scalar(bytes, p, write, end, first, second, far);
}

// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// once the level is known to be avx2.
__attribute__((target("avx2"))) size_t move_avx2(unsigned char* bytes, size_t read, size_t& write,
                                                 size_t end, unsigned char first,
                                                 unsigned char second, const far_byte& far) {
    const size_t distance = read - write;
    // A 32-byte store across a gap of 1 to 31 would overwrite input at p and beyond. A gap of 0
    // needs no store at all, so it stays here.
    if (distance != 0 && distance < 32)
        return move_sse2(bytes, read, write, end, first, second, far);
    const __m256i want_first = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i want_second = _mm256_set1_epi8(static_cast<char>(second));
    const __m256i want_far = _mm256_set1_epi8(static_cast<char>(far.value));
    size_t p = read;
    while (p + 32 <= end) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + p + 1));
        const __m256i away =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + p + far.offset));
        // Unsigned, because a match at the last of the 32 places sets the top bit.
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(here, want_first),
                                              _mm256_cmpeq_epi8(next, want_second)),
                             _mm256_cmpeq_epi8(away, want_far))));
        if (distance != 0)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + p - distance), here);
        if (mask != 0) {
            const size_t q = p + static_cast<size_t>(__builtin_ctz(mask));
            write += q - read;
            return q;
        }
        p += 32;
    }
    // The loop's stores have already placed these bytes, so only the position moves.
    write += p - read;
    return move_sse2(bytes, p, write, end, first, second, far);
}

#endif

}  // namespace

size_t move_to_next_candidate(unsigned char* bytes, size_t read, size_t& write, size_t end,
                              unsigned char first, unsigned char second, const far_byte& far) {
#if LUMQ_X86
    switch (active_vector_level()) {
    case vector_level::avx2: return move_avx2(bytes, read, write, end, first, second, far);
    case vector_level::sse2: return move_sse2(bytes, read, write, end, first, second, far);
    case vector_level::plain: break;
    }
#endif
    // Reached for the plain level and on other processors; every path returns the same q and the
    // same moved bytes.
    return move_scalar(bytes, read, write, end, first, second, far);
}

}  // namespace lumq
