// cycle_record: sees a state of text and definitions come back, and ends the alternation.
//
// Resubstitution can give a code back in one step and make it again in the next, forever.
// When a state repeats, every code given back since its first visit is marked kept, and kept
// codes are then judged as if resubstitution were off. A repeat that marks nothing new would
// recur forever: compression of the file ends in that state.
//
// Two states are the same when their lengths, definitions, pair fingerprints and the hashes of
// their bytes in order are: the fingerprint alone cannot tell apart two texts that hold the
// same pairs in another order. The hash of a state is taken on the way by the next step's
// pass, which reads the text before changing it; only a state that matches on everything else
// needs it at once.
#include <algorithm>

#include "cycle_record.h"

#include "compress_step.h"

#include "state_hash.h"

namespace lumq {

void clear_cycles(cycle_record& cycles) {
    cycles.states.clear();
    cycles.given_back.clear();
    cycles.kept.clear();
}

bool note_state(engine_state& engine, text_buffer& text) {
    cycle_record& cycles = engine.cycles;
    const uint64_t fingerprint = engine.live.pairs_fingerprint;
    const auto alike = [&](const cycle_record::state& s) {
        return s.length == text.length && s.pairs_fingerprint == fingerprint &&
               s.definitions == engine.definitions.current;
    };
    bool hash_known = false;
    uint64_t hash = 0;
    auto repeat = cycles.states.end();
    for (auto s = cycles.states.begin(); s != cycles.states.end(); ++s) {
        if (!alike(*s)) continue;
        if (!hash_known) {
            gather_text(engine.stretches, text);
            hash = hash_text(text);
            hash_known = true;
        }
        // Every earlier state has its hash: the text has been read whole since.
        if (s->hash_known && s->text_hash == hash) {
            repeat = s;
            break;
        }
    }
    if (repeat != cycles.states.end()) {
        bool added = false;
        for (size_t i = repeat->given_back_mark; i < cycles.given_back.size(); ++i) {
            const expansion& value = cycles.given_back[i];
            if (std::find(cycles.kept.begin(), cycles.kept.end(), value) == cycles.kept.end()) {
                cycles.kept.push_back(value);
                added = true;
            }
        }
        if (!added) {
            end_compression(engine, text);
            return false;
        }
        cycles.states.clear();
        cycles.given_back.clear();
    }
    cycles.states.push_back({text.length, fingerprint, engine.definitions.current,
                             cycles.given_back.size(), hash, hash_known});
    return true;
}

void settle_state_hash(engine_state& engine, text_buffer& text) {
    if (engine.cycles.states.empty() || engine.cycles.states.back().hash_known) return;
    gather_text(engine.stretches, text);
    record_state_hash(engine.cycles, hash_text(text));
}

void record_state_hash(cycle_record& cycles, uint64_t hash) {
    if (cycles.states.empty() || cycles.states.back().hash_known) return;
    cycles.states.back().text_hash = hash;
    cycles.states.back().hash_known = true;
}

}  // namespace lumq
