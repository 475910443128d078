// engine_state: everything one file's compression works on, and what a run gives every step.
//
// Every edit keeps the invariant the decompressor rests on: replacing each byte of the text by
// its slot's current expansion gives back the text as it was when compression began.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "code_expansion.h"
#include "definition_table.h"
#include "live_counts.h"
#include "lumq/lumq.hpp"
#include "pair_table.h"
#include "pass_tallies.h"
#include "text_stretches.h"
#include "work_pool.h"

namespace lumq {

// Memory of the states a file's compression has passed through, so an endless alternation of
// making and giving back the same code is seen and ended.
//
// A state keeps no copy of the 256 definitions: they are the first state's with the slot
// changes up to the state's mark applied in order. A step changes one or a few slots, so a short
// text's many steps touch a few hundred bytes, not a new page or two per step.
struct cycle_record {
    struct state {
        int32_t length;
        uint64_t pairs_fingerprint;
        size_t changes_mark;     // size of changes when the state was recorded
        size_t given_back_mark;  // size of given_back when the state was recorded
        // The order-dependent hash of the text (state_hash). It is taken by the next pass that
        // reads the whole text before changing it, so the newest state may not have it yet.
        uint64_t text_hash = 0;
        bool hash_known = false;
    };
    struct slot_change {
        expansion value;
        uint8_t slot;
    };
    std::vector<state> states;
    std::array<expansion, 256> first_definitions{};   // the definitions of states[0]
    std::array<expansion, 256> latest_definitions{};  // the definitions of states.back()
    std::vector<slot_change> changes;
    std::vector<expansion> given_back;  // expansions of the codes given back since the record began
    std::vector<expansion> kept;        // expansions judged as if resubstitution were off
};

// What the step's give-back put into the text: where each expansion went, so the recombination
// after it knows where new occurrences can be.
struct give_back_record {
    std::vector<expansion> values;  // the expansions put in, by index
    // Where each occurrence's expansion begins in the text as it stands after: in the text's
    // block past the text where they fit, as that memory is in use already, else in `spare`.
    const uint32_t* starts = nullptr;
    size_t start_count = 0;
    std::vector<uint32_t> spare;
    // By expansion put in, the bytes that can stand just before it and just after it.
    struct sides {
        std::array<bool, 256> before;
        std::array<bool, 256> after;
    };
    std::vector<sides> neighbours;
};

// The driver owns one, made once (it is large) and begun afresh for each file.
struct engine_state {
    definition_table definitions;
    slot_census census;
    pair_table pairs;
    live_counts live;
    cycle_record cycles;
    text_stretches stretches;  // split only between steps that replace a pair on threads
    pass_tallies tallies;      // of the latest pass on threads
    work_pool pool;            // the threads its steps run on, started once for every file
    // How the passes share the text out among threads; tests shrink them, so that a short
    // text's seams fall where the test wants them.
    share_limits replace_shares = REPLACE_SHARES;
    share_limits count_shares = COUNT_SHARES;
    give_back_record given;
};

// What a run gives every step: fixed settings, the run totals it adds to, where progress goes.
struct run_context {
    const settings& options;
    counters& totals;
    progress_sink& progress;
};

}  // namespace lumq
