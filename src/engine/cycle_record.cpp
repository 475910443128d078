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
#include <cstring>
#include <type_traits>

#include "cycle_record.h"

#include "compress_step.h"

#include "state_hash.h"

namespace lumq {

namespace {

using definitions_array = std::array<expansion, 256>;

bool same_counts(const cycle_record::state& s, int32_t length, uint64_t fingerprint) {
    return s.length == length && s.pairs_fingerprint == fingerprint;
}

// The text's hash, when the search had to take it.
struct taken_hash {
    uint64_t value = 0;
    bool known = false;
};

// The earlier state that the text and definitions repeat, or states.end(). Definitions are
// rebuilt from the changes only when some state matches the length and the fingerprint.
std::vector<cycle_record::state>::iterator find_repeat(engine_state& engine, text_buffer& text,
                                                       taken_hash& hash) {
    cycle_record& cycles = engine.cycles;
    const uint64_t fingerprint = engine.live.pairs_fingerprint;
    const auto candidate = [&](const cycle_record::state& s) {
        return same_counts(s, text.length, fingerprint);
    };
    auto s = std::find_if(cycles.states.begin(), cycles.states.end(), candidate);
    if (s == cycles.states.end()) return s;
    definitions_array definitions = cycles.first_definitions;
    size_t applied = 0;
    for (; s != cycles.states.end(); ++s) {
        if (!candidate(*s)) continue;
        for (; applied < s->changes_mark; ++applied)
            definitions[cycles.changes[applied].slot] = cycles.changes[applied].value;
        if (definitions != engine.definitions.current) continue;
        if (!hash.known) {
            gather_text(engine.stretches, text);
            hash.value = hash_text(text);
            hash.known = true;
        }
        // Every earlier state has its hash: the text has been read whole since.
        if (s->hash_known && s->text_hash == hash.value) return s;
    }
    return s;
}

}  // namespace

void clear_cycles(cycle_record& cycles) {
    cycles.states.clear();
    cycles.changes.clear();
    cycles.given_back.clear();
    cycles.kept.clear();
}

state_verdict note_state(engine_state& engine, text_buffer& text) {
    cycle_record& cycles = engine.cycles;
    taken_hash hash;
    const auto repeat = find_repeat(engine, text, hash);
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
            return state_verdict::stop;
        }
        cycles.states.clear();
        cycles.changes.clear();
        cycles.given_back.clear();
    }
    const definitions_array& current = engine.definitions.current;
    if (cycles.states.empty()) {
        cycles.first_definitions = current;
        cycles.latest_definitions = current;
    } else {
        // A step changes a slot or a few: whole groups of slots compared as bytes pass at once.
        static_assert(std::has_unique_object_representations_v<expansion>);
        constexpr unsigned GROUP = 16;
        for (unsigned group = 0; group < 256; group += GROUP) {
            if (std::memcmp(&current[group], &cycles.latest_definitions[group],
                            GROUP * sizeof(expansion)) == 0)
                continue;
            for (unsigned slot = group; slot < group + GROUP; ++slot) {
                if (current[slot] == cycles.latest_definitions[slot]) continue;
                cycles.changes.push_back({current[slot], static_cast<uint8_t>(slot)});
                cycles.latest_definitions[slot] = current[slot];
            }
        }
    }
    cycles.states.push_back({text.length, engine.live.pairs_fingerprint, cycles.changes.size(),
                             cycles.given_back.size(), hash.value, hash.known});
    return state_verdict::go_on;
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
