// resubstitution: codes that no longer pay are expanded back, then the rest reapplied.
#pragma once
#include <cstdint>

#include "engine_state.h"
#include "text_buffer.h"

namespace lumq {

// Gives back the codes that save less than the threshold (the step's `benefit` under -r, else
// 0; a code that went round a cycle is held to min(benefit, 0)); returns how many.
int32_t resubstitute_pass(text_buffer& text, engine_state& engine, const run_context& run,
                          int32_t benefit);
// Reapplies every code whose expansion is all plain; returns the replacements made.
int32_t recombine(text_buffer& text, engine_state& engine, const run_context& run);

}  // namespace lumq
