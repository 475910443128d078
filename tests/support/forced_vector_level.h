// forced_vector_level: the sets of vector features the tests run the kernels at, their names,
// and forcing one for a scope; free of the test framework, so the fuzzers' checks share it.
#pragma once

#include "vector_features.h"

namespace lumq {

// A set of features to run at: each kernel takes the widest of its paths the set allows.
struct vector_level {
    const char* name;
    vector_features features;
    bool operator==(const vector_level&) const = default;
};

inline constexpr vector_level PLAIN_LEVEL{"plain", 0};
inline constexpr vector_level EVERY_VECTOR_LEVEL[] = {
    PLAIN_LEVEL, {"sse2", VECTOR_SSE2}, {"avx2", VECTOR_SSE2 | VECTOR_AVX2}};

inline const char* vector_level_name(const vector_level& level) { return level.name; }

// Whether this build and CPU offer every feature of the set.
inline bool offered(const vector_level& level) {
    return (level.features & ~cpu_vector_features()) == 0;
}

// Whether the set is all the CPU offers (the kernels' own choice when nothing is forced).
inline bool widest(const vector_level& level) { return level.features == cpu_vector_features(); }

// Forces a set for a scope and gives the CPU's own back when the scope ends, also when a failed
// assertion or an early return ends it.
class forced_vector_level {
public:
    explicit forced_vector_level(const vector_level& level) {
        limit_vector_features(level.features);
    }
    ~forced_vector_level() { limit_vector_features(cpu_vector_features()); }
    forced_vector_level(const forced_vector_level&) = delete;
    forced_vector_level& operator=(const forced_vector_level&) = delete;
};

}  // namespace lumq
