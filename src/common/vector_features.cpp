// vector_features: the CPU's vector support, read once, and the features tests may turn off.
#include "vector_features.h"

#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<sys/platform/x86.h>)
// The header is written for C: its functions return _Bool, which clang does not take in C++.
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#define LUMQ_BOOL_FOR_HEADER
#endif
#include <sys/platform/x86.h>
#ifdef LUMQ_BOOL_FOR_HEADER
#undef _Bool
#undef LUMQ_BOOL_FOR_HEADER
#endif
#endif

namespace lumq {

namespace {

vector_features detect() {
    vector_features found = 0;
#if defined(__x86_64__) || defined(__i386__)
#if defined(__SSE2__)
    found |= VECTOR_SSE2;
#else
    if (__builtin_cpu_supports("sse2")) found |= VECTOR_SSE2;
#endif
#ifdef CPU_FEATURE_ACTIVE
    // The C library has asked the CPU already: asking again (as the compiler's own check
    // does, at every start, from its runtime's constructor) costs a short run a dozen CPUID
    // instructions, slow under virtualisation.
    if (CPU_FEATURE_ACTIVE(AVX2)) found |= VECTOR_AVX2;
#else
    if (__builtin_cpu_supports("avx2")) found |= VECTOR_AVX2;
#endif
#endif
    return found;
}

std::atomic<vector_features>& allowed_features() {
    static std::atomic<vector_features> allowed{~vector_features{0}};
    return allowed;
}

}  // namespace

vector_features cpu_vector_features() {
    static const vector_features offered = detect();
    return offered;
}

vector_features active_vector_features() {
    return cpu_vector_features() & allowed_features().load(std::memory_order_relaxed);
}

void limit_vector_features(vector_features allowed) {
    allowed_features().store(allowed, std::memory_order_relaxed);
    vector_choice_round().fetch_add(1, std::memory_order_relaxed);
}

}  // namespace lumq
