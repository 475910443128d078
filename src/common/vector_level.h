// vector_level: which vector instructions the hot loops use, the same choice for all of them.
#pragma once

namespace lumq {

// Ordered: each level includes the ones before it.
enum class vector_level { plain = 0, sse2 = 1, avx2 = 2 };

// The widest level both this build and this CPU offer, or the narrower one a test forced.
vector_level active_vector_level();

// Makes every vector path run at `level` at most (never wider than the CPU offers), so tests
// reach the narrower paths on any machine; `available_vector_level()` undoes it.
void force_vector_level(vector_level level);
vector_level available_vector_level();

}  // namespace lumq
