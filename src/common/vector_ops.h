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

// One vector type of BYTES bytes, its intrinsics named _mm<P>_..._<S>, its register type T and
// every function of it compiled for the target A: written once for every width.
#define LUMQ_X86_VECTOR(NAME, BYTES, P, S, T, A)                                                  \
    struct NAME {                                                                                 \
        T v;                                                                                      \
        static constexpr size_t WIDTH = BYTES;                                                    \
                                                                                                  \
        A static NAME load(const void* at) { return {P##_loadu_##S(static_cast<const T*>(at))}; } \
        A static NAME splat(unsigned char byte) {                                                 \
            return {P##_set1_epi8(static_cast<char>(byte))};                                      \
        }                                                                                         \
        A static NAME zero() { return {P##_setzero_##S()}; }                                      \
        A void store(void* at) const { P##_storeu_##S(static_cast<T*>(at), v); }                  \
        /* Bit i set when byte i has its top bit set (as a comparison leaves it). */              \
        A uint32_t bits() const { return static_cast<uint32_t>(P##_movemask_epi8(v)); }           \
        A bool any() const { return P##_movemask_epi8(v) != 0; }                                  \
                                                                                                  \
        A friend NAME operator==(NAME a, NAME b) { return {P##_cmpeq_epi8(a.v, b.v)}; }           \
        A friend NAME operator|(NAME a, NAME b) { return {P##_or_##S(a.v, b.v)}; }                \
        A friend NAME operator&(NAME a, NAME b) { return {P##_and_##S(a.v, b.v)}; }               \
        A friend NAME operator^(NAME a, NAME b) { return {P##_xor_##S(a.v, b.v)}; }               \
        /* a & ~b */                                                                              \
        A friend NAME and_not(NAME a, NAME b) { return {P##_andnot_##S(b.v, a.v)}; }              \
        A friend NAME sub8(NAME a, NAME b) { return {P##_sub_epi8(a.v, b.v)}; }                   \
        A friend NAME add32(NAME a, NAME b) { return {P##_add_epi32(a.v, b.v)}; }                 \
        A friend NAME add64(NAME a, NAME b) { return {P##_add_epi64(a.v, b.v)}; }                 \
        /* Each 64-bit lane's low 32 bits times its high 32 bits, as 64 bits. */                  \
        A friend NAME halves_multiplied(NAME a) {                                                 \
            return {P##_mul_epu32(a.v, P##_srli_epi64(a.v, 32))};                                 \
        }                                                                                         \
        /* Each 8 bytes' sum, as a 64-bit lane. */                                                \
        A friend NAME byte_sums(NAME a) { return {P##_sad_epu8(a.v, P##_setzero_##S())}; }        \
        A friend uint64_t sum64(NAME a) {                                                         \
            uint64_t lanes[BYTES / 8];                                                            \
            P##_storeu_##S(reinterpret_cast<T*>(lanes), a.v);                                     \
            uint64_t sum = 0;                                                                     \
            for (const uint64_t lane : lanes) sum += lane;                                        \
            return sum;                                                                           \
        }                                                                                         \
    };

LUMQ_X86_VECTOR(vec128, 16, _mm, si128, __m128i, LUMQ_SSE2_TARGET)
LUMQ_X86_VECTOR(vec256, 32, _mm256, si256, __m256i, LUMQ_AVX2_TARGET)

#undef LUMQ_X86_VECTOR

#endif

}  // namespace lumq
