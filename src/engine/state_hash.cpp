// state_hash: the block hash, byte by byte and a vector at a time, and over a whole text.
#include "state_hash.h"

#include <cstring>

#include "vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only where the x86 intrinsics exist; elsewhere it counts as 0 in #if and the vector
// paths drop out.
#define LUMQ_X86 1
#endif

namespace lumq {

namespace {

// Built from single bytes, so the value is the same on a machine of either byte order and `bytes`
// needs no alignment. The casts come before the shifts because a byte of 0x80 or more, promoted to
// int, would not fit after << 24. Bytes 01 02 00 80 give 0x80000201.
uint32_t word_at(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

#if LUMQ_X86
// Holds a whole block in one register. The target attribute lets this function alone use AVX2, so
// it may be called only where hash_blocks has found that level active.
__attribute__((target("avx2"))) uint64_t hash_blocks_avx2(const unsigned char* bytes, size_t count,
                                                          uint64_t first_index) {
    // Keys count modulo 2^32, so the upper half of the index could not change them.
    const auto index = static_cast<uint32_t>(first_index);
    __m256i key = _mm256_setzero_si256();
    __m256i step = _mm256_setzero_si256();
    alignas(32) uint32_t start[8], add[8];
    for (unsigned j = 0; j < 8; ++j) {
        start[j] = HASH_KEY_BASE[j] + index * HASH_KEY_STEP[j];
        add[j] = HASH_KEY_STEP[j];
    }
    key = _mm256_load_si256(reinterpret_cast<const __m256i*>(start));
    step = _mm256_load_si256(reinterpret_cast<const __m256i*>(add));
    __m256i sum = _mm256_setzero_si256();
    for (size_t k = 0; k < count; ++k) {
        const __m256i words =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k * HASH_BLOCK));
        const __m256i mixed = _mm256_xor_si256(words, key);
        // The multiply reads only the low 32 bits of each 64-bit lane, so the shift brings each
        // odd word down to meet its even one. One instruction then gives all four products of the
        // block.
        sum = _mm256_add_epi64(sum, _mm256_mul_epu32(mixed, _mm256_srli_epi64(mixed, 32)));
        // Added as 32-bit lanes, so a carry out of one key never reaches its neighbour.
        key = _mm256_add_epi32(key, step);
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Takes each block as two halves, words 0 to 3 and 4 to 7, with the keys split the same way; both
// halves add into the same two lanes.
uint64_t hash_blocks_sse2(const unsigned char* bytes, size_t count, uint64_t first_index) {
    const auto index = static_cast<uint32_t>(first_index);
    alignas(16) uint32_t start[8], add[8];
    for (unsigned j = 0; j < 8; ++j) {
        start[j] = HASH_KEY_BASE[j] + index * HASH_KEY_STEP[j];
        add[j] = HASH_KEY_STEP[j];
    }
    __m128i key_low = _mm_load_si128(reinterpret_cast<const __m128i*>(start));
    __m128i key_high = _mm_load_si128(reinterpret_cast<const __m128i*>(start + 4));
    const __m128i step_low = _mm_load_si128(reinterpret_cast<const __m128i*>(add));
    const __m128i step_high = _mm_load_si128(reinterpret_cast<const __m128i*>(add + 4));
    __m128i sum = _mm_setzero_si128();
    for (size_t k = 0; k < count; ++k) {
        const unsigned char* block = bytes + k * HASH_BLOCK;
        const __m128i low =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), key_low);
        const __m128i high =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), key_high);
        sum = _mm_add_epi64(sum, _mm_mul_epu32(low, _mm_srli_epi64(low, 32)));
        sum = _mm_add_epi64(sum, _mm_mul_epu32(high, _mm_srli_epi64(high, 32)));
        key_low = _mm_add_epi32(key_low, step_low);
        key_high = _mm_add_epi32(key_high, step_high);
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    return lanes[0] + lanes[1];
}
#endif

}  // namespace

uint64_t hash_block(const unsigned char* block, uint64_t index) {
    const auto k = static_cast<uint32_t>(index);
    uint64_t sum = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const uint32_t even =
            word_at(block + 8 * i) ^ (HASH_KEY_BASE[2 * i] + k * HASH_KEY_STEP[2 * i]);
        const uint32_t odd =
            word_at(block + 8 * i + 4) ^ (HASH_KEY_BASE[2 * i + 1] + k * HASH_KEY_STEP[2 * i + 1]);
        // Widened before multiplying: in 32 bits, 0x10000 * 0x10000 would be 0 instead of 2^32.
        sum += static_cast<uint64_t>(even) * odd;
    }
    return sum;
}

// `length` must not exceed HASH_BLOCK, or the copy overruns the block. The padding zeros are still
// mixed with the keys, so they add to the sum too.
uint64_t hash_partial_block(const unsigned char* bytes, size_t length, uint64_t index) {
    unsigned char block[HASH_BLOCK] = {};
    std::memcpy(block, bytes, length);
    return hash_block(block, index);
}

// Every path gives the same sum, so a text may be split at any block boundary: five blocks from 0
// equal two from 0 plus three from 2, the latter starting at byte 64. A count of 0 gives 0.
uint64_t hash_blocks(const unsigned char* bytes, size_t count, uint64_t first_index) {
#if LUMQ_X86
    switch (active_vector_level()) {
    case vector_level::avx2: return hash_blocks_avx2(bytes, count, first_index);
    case vector_level::sse2: return hash_blocks_sse2(bytes, count, first_index);
    case vector_level::plain: break;
    }
#endif
    // The keys move on by their steps from block to block, as the formula has them.
    uint32_t key[8];
    for (unsigned j = 0; j < 8; ++j)
        key[j] = HASH_KEY_BASE[j] + static_cast<uint32_t>(first_index) * HASH_KEY_STEP[j];
    uint64_t sum = 0;
    for (size_t k = 0; k < count; ++k) {
        const unsigned char* block = bytes + k * HASH_BLOCK;
        for (unsigned i = 0; i < 4; ++i)
            sum += static_cast<uint64_t>(word_at(block + 8 * i) ^ key[2 * i]) *
                   (word_at(block + 8 * i + 4) ^ key[2 * i + 1]);
        for (unsigned j = 0; j < 8; ++j) key[j] += HASH_KEY_STEP[j];
    }
    return sum;
}

// For 70 bytes, two full blocks are summed and the last 6 bytes, from offset 64, go in as block 2.
// An empty text hashes to 0.
uint64_t hash_text(const text_buffer& text) {
    const auto length = static_cast<size_t>(text.length);
    const size_t full = length / HASH_BLOCK;
    uint64_t sum = hash_blocks(text.bytes(), full, 0);
    if (length % HASH_BLOCK != 0)
        sum += hash_partial_block(text.bytes() + full * HASH_BLOCK, length % HASH_BLOCK, full);
    return sum;
}

}  // namespace lumq
