// compress_step: one step of pair coding: count, give back what stopped paying, make a code.
#include "compress_step.h"

#include <cstring>

#include "cycle_record.h"
#include "pair_replacement.h"
#include "replace_string.h"
#include "resubstitution.h"

namespace lumq {

void begin_compression(engine_state& engine, text_buffer& text, int threads) {
    reset_all_slots(engine.definitions);
    engine.pairs.used = 0;
    engine.pairs.dropped = 0;
    engine.pairs.early.ready = false;
    engine.live.entered.clear();
    engine.stretches.parts.clear();
    count_text(engine.live, text, &engine.pool, threads, engine.count_shares);
    clear_cycles(engine.cycles);
    note_state(engine, text);
}

void end_compression(engine_state& engine, text_buffer& text) {
    gather_text(engine.stretches, text);
    put_away_counts(engine.live, text);
}

bool compress_step(text_buffer& text, engine_state& engine, const run_context& run) {
    census_from_counts(engine.live, engine.census);
    run.progress.step_begins(text.length, text.original_size);

    const int32_t top_index = count_pairs(engine.pairs, engine.live, text, &engine.stretches);
    // An empty table yields the pair of two zero bytes with no occurrence.
    const pair_entry top = top_index >= 0 ? engine.pairs.entries[top_index] : pair_entry{};

    unsigned char candidate[32];
    const size_t candidate_length =
        pair_expansion(engine.definitions, top.first, top.second, candidate);
    const auto benefit = static_cast<int32_t>(top.count - static_cast<uint32_t>(candidate_length));
    run.progress.top_pair(top.first, top.second, benefit, engine.pairs.dropped);

    if (resubstitute_pass(text, engine, run, benefit) > 0) {
        recombine(text, engine, run);
        return true;
    }
    unsigned code = 255;
    while (code > 0 && engine.census.frequency[code] != 0) --code;
    if (benefit <= 0 || candidate_length > MAX_EXPANSION || code == 0) {
        end_compression(engine, text);
        return false;
    }

    // Before the replacement, which may evict from the table while it edits the text.
    engine.pairs.entries[top_index].count = 0;
    // Without resubstitution no state of the text and definitions ever comes back: a code is
    // given back only when at most one occurrence of it is left, and a code's occurrences fall
    // that low only when a code with a longer expansion, made later, absorbs them; a state seen
    // again would need every code made since to be gone or made again as it was, which asks for
    // an endless chain of ever longer expansions. So no state's hash is ever compared, and the
    // pass need not take it.
    const bool hashing = run.options.resubstitute;
    const uint64_t hash =
        replace_top_pair(text, engine, run.options.threads, code, top.first, top.second, hashing);
    if (hashing) record_state_hash(engine.cycles, hash);
    if (run.options.check) gather_text(engine.stretches, text);
    expansion value;
    value.length = static_cast<uint8_t>(candidate_length);
    std::memcpy(value.bytes.data(), candidate, candidate_length);
    make_code(engine.definitions, code, value);
    run.progress.code_made(code, value.bytes.data(), value.length);
    ++run.totals.codes_made;
    return true;
}

}  // namespace lumq
