// cycle_record: a state of text and definitions seen again ends the alternation that led there.
#pragma once
#include "engine_state.h"
#include "text_buffer.h"

namespace lumq {

// Forgets every state and kept code: a file's compression starts here.
void clear_cycles(cycle_record& cycles);
// What the state after a step means for the file's compression.
enum class state_verdict { go_on, stop };
// After a step that made a code: records the state; stop when the state repeats an earlier one
// without anything new to keep.
state_verdict note_state(engine_state& engine, text_buffer& text);
// Gives the newest state the hash of the text, unless it has it; the text must still be as it
// was when the state was recorded. Called before anything changes a text whose state no pass
// has hashed.
void settle_state_hash(engine_state& engine, text_buffer& text);
// Gives the newest state `hash`, taken by a pass over the text it was recorded with.
void record_state_hash(cycle_record& cycles, uint64_t hash);

}  // namespace lumq
