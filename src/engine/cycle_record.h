// cycle_record: a state of text and definitions seen again ends the alternation that led there.
#pragma once
#include "engine_state.h"
#include "text_buffer.h"

namespace lumq {

// Forgets every state and kept code: a file's compression starts here.
void clear_cycles(cycle_record& cycles);
// After a step that returned true: records the state, and returns false when the state repeats
// an earlier one without anything new to keep, which ends the file's compression.
bool note_state(engine_state& engine, const text_buffer& text);

}  // namespace lumq
