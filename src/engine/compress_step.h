// compress_step: pair coding, one step at a time, with codes given back when they stop paying.
#pragma once
#include "engine_state.h"
#include "text_buffer.h"

namespace lumq {

// Starts a file: every slot plain, the table empty, the counts taken from the text, the cycle
// record holding just this first state. A long text is counted on up to `threads` threads.
void begin_compression(engine_state& engine, text_buffer& text, int threads = 1);

// Where a file's compression ends: the text in one piece again, and the engine's tables put
// away for the next file.
void end_compression(engine_state& engine, text_buffer& text);

// One step: true when the text or the definitions changed, false when nothing more pays.
bool compress_step(text_buffer& text, engine_state& engine, const run_context& run);

}  // namespace lumq
