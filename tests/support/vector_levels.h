// vector_levels: tests run the vector paths at every level the build holds, one at a time.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/forced_vector_level.h"

namespace lumq {

// A test's parameter shows as its name.
inline void PrintTo(const vector_level& level, std::ostream* out) { *out << level.name; }

// Runs `check` once at each feature set this build and CPU offer, each forced and named in a
// trace.
template <typename Check>
void at_every_vector_level(Check&& check) {
    for (const vector_level& level : EVERY_VECTOR_LEVEL) {
        if (!offered(level)) continue;
        const forced_vector_level forced(level);
        SCOPED_TRACE(std::string("vector level ") + vector_level_name(level));
        check();
    }
}

}  // namespace lumq
