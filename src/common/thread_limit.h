// thread_limit: the most threads a run uses, however many are asked for.
#pragma once
#include <cstdint>

namespace lumq {

constexpr int32_t MAX_THREADS = 64;

}  // namespace lumq
