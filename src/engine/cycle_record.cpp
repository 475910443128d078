// cycle_record: sees a state of text and definitions come back, and ends the alternation.
//
// Resubstitution can give a code back in one step and make it again in the next, forever.
// When a state repeats, every code given back since its first visit is marked kept, and kept
// codes are then judged as if resubstitution were off. A repeat that marks nothing new would
// recur forever: compression of the file ends in that state.
#include <algorithm>

#include "cycle_record.h"

namespace lumq {

void clear_cycles(cycle_record& cycles) {
    cycles.states.clear();
    cycles.given_back.clear();
    cycles.kept.clear();
}

bool note_state(engine_state& engine, const text_buffer& text) {
    cycle_record& cycles = engine.cycles;
    const uint64_t fingerprint = engine.live.pairs_fingerprint;
    const auto repeat =
        std::find_if(cycles.states.begin(), cycles.states.end(), [&](const auto& s) {
            return s.length == text.length && s.pairs_fingerprint == fingerprint &&
                   s.definitions == engine.definitions.current;
        });
    if (repeat != cycles.states.end()) {
        bool added = false;
        for (size_t i = repeat->given_back_mark; i < cycles.given_back.size(); ++i) {
            const expansion& value = cycles.given_back[i];
            if (std::find(cycles.kept.begin(), cycles.kept.end(), value) == cycles.kept.end()) {
                cycles.kept.push_back(value);
                added = true;
            }
        }
        if (!added) return false;
        cycles.states.clear();
        cycles.given_back.clear();
    }
    cycles.states.push_back(
        {text.length, fingerprint, engine.definitions.current, cycles.given_back.size()});
    return true;
}

}  // namespace lumq
