// vector_levels: tests run the vector paths at every level the build holds, one at a time.
#pragma once
#include <gtest/gtest.h>

#include <string>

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
// failed assertion ends it early.
class forced_vector_level {
public:
    explicit forced_vector_level(vector_level level) { force_vector_level(level); }
    ~forced_vector_level() { force_vector_level(available_vector_level()); }
    forced_vector_level(const forced_vector_level&) = delete;
    forced_vector_level& operator=(const forced_vector_level&) = delete;
};

// Runs `check` once at each level this build and CPU offer, each forced and named in a trace.
template <typename Check>
void at_every_vector_level(Check&& check) {
    for (const vector_level level : EVERY_VECTOR_LEVEL) {
        if (level > available_vector_level()) continue;
        const forced_vector_level forced(level);
        SCOPED_TRACE(std::string("vector level ") + vector_level_name(level));
        check();
    }
}

}  // namespace lumq
