// compress_text: the pipeline from a loaded text to its compressed form, shared by the command
// and the library.
#pragma once
#include <cstdint>

#include "engine_state.h"
#include "text_buffer.h"

namespace lumq {

// Prepares a loaded text, then compresses it step by step; returns the number of steps run.
// Under run.options.check a length mismatch after a step is fatal "un/de mismatch".
int32_t compress_loaded_text(text_buffer& text, engine_state& engine, const run_context& run);

}  // namespace lumq
