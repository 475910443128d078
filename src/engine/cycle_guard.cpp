// cycle_guard: sees a state of text and definitions come back, and ends the alternation.
//
// Resubstitution can give a code back in one step and make it again in the next, forever.
// When a state repeats, every code given back since its first visit is marked kept, and kept
// codes are then judged as if resubstitution were off. A repeat that marks nothing new would
// recur forever: compression of the file ends in that state.
#include <algorithm>

#include "compression_engine.h"

bool note_state(cycle_guard& guard, const engine_state& engine, const text_buffer& text) {
    const uint64_t fingerprint = engine.live.pairs_fingerprint;
    const auto repeat = std::find_if(guard.record.begin(), guard.record.end(), [&](const auto& s) {
        return s.length == text.length && s.pairs_fingerprint == fingerprint &&
               s.definitions == engine.definitions.current;
    });
    if (repeat != guard.record.end()) {
        bool added = false;
        for (size_t i = repeat->given_back_mark; i < guard.given_back.size(); ++i) {
            const expansion& value = guard.given_back[i];
            if (std::find(guard.kept.begin(), guard.kept.end(), value) == guard.kept.end()) {
                guard.kept.push_back(value);
                added = true;
            }
        }
        if (!added) return false;
        guard.record.clear();
        guard.given_back.clear();
    }
    guard.record.push_back(
        {text.length, fingerprint, engine.definitions.current, guard.given_back.size()});
    return true;
}
