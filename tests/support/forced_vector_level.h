// forced_vector_level: the vector levels a build holds, their names, and forcing one for a
// scope; free of the test framework, so the fuzzers' checks share it.
#pragma once

#include "vector_level.h"

namespace lumq {

inline constexpr vector_level EVERY_VECTOR_LEVEL[] = {vector_level::plain, vector_level::sse2,
                                                      vector_level::avx2};

inline const char* vector_level_name(vector_level level) {
    switch (level) {
    case vector_level::plain: return "plain";
    case vector_level::sse2: return "sse2";
    case vector_level::avx2: return "avx2";
    }
    return "?";
}

// Forces a level for a scope and gives the CPU's own back when the scope ends, also when a
// failed assertion or an early return ends it.
class forced_vector_level {
public:
    explicit forced_vector_level(vector_level level) { force_vector_level(level); }
    ~forced_vector_level() { force_vector_level(available_vector_level()); }
    forced_vector_level(const forced_vector_level&) = delete;
    forced_vector_level& operator=(const forced_vector_level&) = delete;
};

}  // namespace lumq
