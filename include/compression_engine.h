// compression_engine: pair coding, one step at a time, with codes given back when they stop
// paying. Every edit keeps the invariant the decompressor rests on: replacing each byte of the
// text by its slot's current expansion gives back the text as it was when compression began.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "counters.h"
#include "definition_table.h"
#include "pair_table.h"
#include "settings.h"
#include "text_buffer.h"

// Everything one file's compression works on; the driver owns it and passes it to each step.
struct engine_state {
    definition_table definitions;
    slot_census census;
    pair_table pairs;
    live_counts live;
};

// Memory of the states a file's compression has passed through, so an endless alternation of
// making and giving back the same code is seen and ended.
struct cycle_guard {
    struct state {
        int32_t length;
        uint64_t pairs_fingerprint;
        std::array<expansion, 256> definitions;
        size_t given_back_mark;  // size of given_back when the state was recorded
    };
    std::vector<state> record;
    std::vector<expansion> given_back;  // expansions of the codes given back since the record began
    std::vector<expansion> kept;        // expansions judged as if resubstitution were off
};

// Starts a file: every slot plain, the table empty, the counts taken from the text.
void begin_compression(engine_state& engine, cycle_guard& guard, const text_buffer& text);

// One step: true when the text or the definitions changed, false when nothing more pays.
bool compress_step(text_buffer& text, const settings& options, counters& totals,
                   engine_state& engine, cycle_guard& guard);

// After a step that returned true: records the state, and returns false when the state repeats
// an earlier one without anything new to keep, which ends the file's compression.
bool note_state(cycle_guard& guard, const engine_state& engine, const text_buffer& text);

// Recounts bytes, pairs and the fingerprint over the whole text.
void count_text(live_counts& live, const text_buffer& text);

// The pieces of a step, exposed for tests.
// Brings the table to the state the latest count leaves it in; returns the top entry's index,
// or -1 when the table is empty.
int32_t count_pairs(pair_table& pairs, live_counts& live, const text_buffer& text);
// Replaces the pair left to right, without overlaps, by `code`, updating the live counts.
void replace_pair(text_buffer& text, live_counts& live, unsigned code, unsigned first,
                  unsigned second);
// The same for a string of 2 or more bytes that does not hold `code`; returns the count.
int32_t replace_string(text_buffer& text, live_counts& live, unsigned code,
                       const unsigned char* pattern, size_t pattern_length);
// Gives back the codes that save less than the threshold; returns how many.
int32_t resubstitute_pass(text_buffer& text, const settings& options, engine_state& engine,
                          cycle_guard& guard, int32_t benefit);
// Reapplies every code whose expansion is all plain; returns the replacements made.
int32_t recombine(text_buffer& text, const settings& options, counters& totals,
                  engine_state& engine);
