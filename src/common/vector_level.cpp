// vector_level: the CPU's vector support, read once, and the level tests may force below it.
#include "vector_level.h"

#include <atomic>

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

vector_level detect() {
#if defined(__x86_64__) || defined(__i386__)
#ifdef CPU_FEATURE_ACTIVE
    // The C library has asked the CPU already: asking again (as the compiler's own check
    // does, at every start, from its runtime's constructor) costs a short run a dozen CPUID
    // instructions, slow under virtualisation.
    if (CPU_FEATURE_ACTIVE(AVX2)) return vector_level::avx2;
#else
    if (__builtin_cpu_supports("avx2")) return vector_level::avx2;
#endif
#if defined(__SSE2__)
    return vector_level::sse2;
#else
    if (__builtin_cpu_supports("sse2")) return vector_level::sse2;
#endif
#endif
    return vector_level::plain;
}

std::atomic<int>& forced_level() {
    static std::atomic<int> level{static_cast<int>(detect())};
    return level;
}

}  // namespace

vector_level available_vector_level() {
    static const vector_level available = detect();
    return available;
}

vector_level active_vector_level() {
    return static_cast<vector_level>(forced_level().load(std::memory_order_relaxed));
}

void force_vector_level(vector_level level) {
    const vector_level available = available_vector_level();
    forced_level().store(static_cast<int>(level < available ? level : available),
                         std::memory_order_relaxed);
}

}  // namespace lumq
