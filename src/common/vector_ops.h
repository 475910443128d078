// vector_ops: a thin wrapper over one target's byte vectors, so that a kernel is written once
// for every width and compiled for each target.
//
// A kernel is code over a vector type V written with these operations alone, in a header of its
// own that vector_paths.h includes once per target, with V the target's type and every function
// in it compiled for that target (so the operations inline there, and no function passes a
// vector to one built for another target). A NEON type with the same operations would serve the
// same kernels.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMQ_X86 1
#endif

namespace lumq {

#if LUMQ_X86

#define LUMQ_SSE2_TARGET __attribute__((target("sse2")))
#define LUMQ_AVX2_TARGET __attribute__((target("avx2,popcnt,bmi")))

// Every function defined between a region's start and its end is compiled for the target.
#if defined(__clang__)
#define LUMQ_SSE2_REGION \
    _Pragma("clang attribute push(__attribute__((target(\"sse2\"))), apply_to = function)")
#define LUMQ_AVX2_REGION \
    _Pragma(             \
        "clang attribute push(__attribute__((target(\"avx2,popcnt,bmi\"))), apply_to = function)")
#define LUMQ_END_REGION _Pragma("clang attribute pop")
#else
#define LUMQ_SSE2_REGION _Pragma("GCC push_options") _Pragma("GCC target(\"sse2\")")
#define LUMQ_AVX2_REGION _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,popcnt,bmi\")")
#define LUMQ_END_REGION _Pragma("GCC pop_options")
#endif

// 16 bytes, SSE2.
struct vec128 {
    __m128i v;
    static constexpr size_t WIDTH = 16;

    LUMQ_SSE2_TARGET static vec128 load(const void* at) {
        return {_mm_loadu_si128(static_cast<const __m128i*>(at))};
    }
    LUMQ_SSE2_TARGET static vec128 splat(unsigned char byte) {
        return {_mm_set1_epi8(static_cast<char>(byte))};
    }
    LUMQ_SSE2_TARGET static vec128 splat32(uint32_t word) {
        return {_mm_set1_epi32(static_cast<int>(word))};
    }
    LUMQ_SSE2_TARGET static vec128 zero() { return {_mm_setzero_si128()}; }
    LUMQ_SSE2_TARGET void store(void* at) const { _mm_storeu_si128(static_cast<__m128i*>(at), v); }
    // Bit i set when byte i has its top bit set (as a comparison leaves it).
    LUMQ_SSE2_TARGET uint32_t bits() const { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
    LUMQ_SSE2_TARGET bool any() const { return _mm_movemask_epi8(v) != 0; }

    LUMQ_SSE2_TARGET friend vec128 operator==(vec128 a, vec128 b) {
        return {_mm_cmpeq_epi8(a.v, b.v)};
    }
    LUMQ_SSE2_TARGET friend vec128 operator|(vec128 a, vec128 b) {
        return {_mm_or_si128(a.v, b.v)};
    }
    LUMQ_SSE2_TARGET friend vec128 operator&(vec128 a, vec128 b) {
        return {_mm_and_si128(a.v, b.v)};
    }
    LUMQ_SSE2_TARGET friend vec128 operator^(vec128 a, vec128 b) {
        return {_mm_xor_si128(a.v, b.v)};
    }
    // a & ~b
    LUMQ_SSE2_TARGET friend vec128 and_not(vec128 a, vec128 b) {
        return {_mm_andnot_si128(b.v, a.v)};
    }
    // Unsigned bytes: a <= b
    LUMQ_SSE2_TARGET friend vec128 at_most(vec128 a, vec128 b) {
        return {_mm_cmpeq_epi8(_mm_min_epu8(a.v, b.v), a.v)};
    }
    LUMQ_SSE2_TARGET friend vec128 sub8(vec128 a, vec128 b) { return {_mm_sub_epi8(a.v, b.v)}; }
    LUMQ_SSE2_TARGET friend vec128 add32(vec128 a, vec128 b) { return {_mm_add_epi32(a.v, b.v)}; }
    LUMQ_SSE2_TARGET friend vec128 add64(vec128 a, vec128 b) { return {_mm_add_epi64(a.v, b.v)}; }
    // Each 64-bit lane's low 32 bits times its high 32 bits, as 64 bits.
    LUMQ_SSE2_TARGET friend vec128 halves_multiplied(vec128 a) {
        return {_mm_mul_epu32(a.v, _mm_srli_epi64(a.v, 32))};
    }
    // Each 8 bytes' sum, as a 64-bit lane.
    LUMQ_SSE2_TARGET friend vec128 byte_sums(vec128 a) {
        return {_mm_sad_epu8(a.v, _mm_setzero_si128())};
    }
    LUMQ_SSE2_TARGET friend uint64_t sum64(vec128 a) {
        alignas(16) uint64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a.v);
        return lanes[0] + lanes[1];
    }
};

// 32 bytes, AVX2.
struct vec256 {
    __m256i v;
    static constexpr size_t WIDTH = 32;

    LUMQ_AVX2_TARGET static vec256 load(const void* at) {
        return {_mm256_loadu_si256(static_cast<const __m256i*>(at))};
    }
    LUMQ_AVX2_TARGET static vec256 splat(unsigned char byte) {
        return {_mm256_set1_epi8(static_cast<char>(byte))};
    }
    LUMQ_AVX2_TARGET static vec256 splat32(uint32_t word) {
        return {_mm256_set1_epi32(static_cast<int>(word))};
    }
    LUMQ_AVX2_TARGET static vec256 zero() { return {_mm256_setzero_si256()}; }
    LUMQ_AVX2_TARGET void store(void* at) const {
        _mm256_storeu_si256(static_cast<__m256i*>(at), v);
    }
    LUMQ_AVX2_TARGET uint32_t bits() const {
        return static_cast<uint32_t>(_mm256_movemask_epi8(v));
    }
    LUMQ_AVX2_TARGET bool any() const { return _mm256_movemask_epi8(v) != 0; }

    LUMQ_AVX2_TARGET friend vec256 operator==(vec256 a, vec256 b) {
        return {_mm256_cmpeq_epi8(a.v, b.v)};
    }
    LUMQ_AVX2_TARGET friend vec256 operator|(vec256 a, vec256 b) {
        return {_mm256_or_si256(a.v, b.v)};
    }
    LUMQ_AVX2_TARGET friend vec256 operator&(vec256 a, vec256 b) {
        return {_mm256_and_si256(a.v, b.v)};
    }
    LUMQ_AVX2_TARGET friend vec256 operator^(vec256 a, vec256 b) {
        return {_mm256_xor_si256(a.v, b.v)};
    }
    LUMQ_AVX2_TARGET friend vec256 and_not(vec256 a, vec256 b) {
        return {_mm256_andnot_si256(b.v, a.v)};
    }
    LUMQ_AVX2_TARGET friend vec256 at_most(vec256 a, vec256 b) {
        return {_mm256_cmpeq_epi8(_mm256_min_epu8(a.v, b.v), a.v)};
    }
    LUMQ_AVX2_TARGET friend vec256 sub8(vec256 a, vec256 b) { return {_mm256_sub_epi8(a.v, b.v)}; }
    LUMQ_AVX2_TARGET friend vec256 add32(vec256 a, vec256 b) {
        return {_mm256_add_epi32(a.v, b.v)};
    }
    LUMQ_AVX2_TARGET friend vec256 add64(vec256 a, vec256 b) {
        return {_mm256_add_epi64(a.v, b.v)};
    }
    LUMQ_AVX2_TARGET friend vec256 halves_multiplied(vec256 a) {
        return {_mm256_mul_epu32(a.v, _mm256_srli_epi64(a.v, 32))};
    }
    LUMQ_AVX2_TARGET friend vec256 byte_sums(vec256 a) {
        return {_mm256_sad_epu8(a.v, _mm256_setzero_si256())};
    }
    LUMQ_AVX2_TARGET friend uint64_t sum64(vec256 a) {
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a.v);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
};

#endif

}  // namespace lumq
