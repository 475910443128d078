// resubstitution: codes that no longer pay are expanded back, then the rest reapplied.
#include "resubstitution.h"

#include <algorithm>

#include "code_expansion.h"
#include "cycle_record.h"
#include "replace_string.h"

namespace lumq {

namespace {

bool is_kept(const cycle_record& cycles, const expansion& value) {
    return std::find(cycles.kept.begin(), cycles.kept.end(), value) != cycles.kept.end();
}

}  // namespace

int32_t resubstitute_pass(text_buffer& text, engine_state& engine, const run_context& run,
                          int32_t benefit) {
    cycle_record& cycles = engine.cycles;
    const int32_t threshold = run.options.resubstitute ? benefit : 0;
    int32_t given_back = 0;
    for (unsigned s = 1; s < 256; ++s) {
        const int32_t cost = slot_cost(engine.definitions, engine.census, s);
        if (cost == COST_NEVER) continue;
        // A code that went round a cycle is judged strictly, so the cycle cannot recur.
        const int32_t limit =
            is_kept(cycles, engine.definitions.current[s]) ? std::min(benefit, 0) : threshold;
        if (cost >= limit) continue;
        gather_text(engine.stretches, text);  // giving back works on the text in one piece
        settle_state_hash(engine, text);
        const expansion value = engine.definitions.current[s];
        run.progress.code_given_back(s, cost, value.bytes.data(), value.length);
        expand_code(text, engine.live, s, value.bytes.data(), value.length);
        reset_slot(engine.definitions, s);
        cycles.given_back.push_back(value);
        ++given_back;
    }
    return given_back;
}

int32_t recombine(text_buffer& text, engine_state& engine, const run_context& run) {
    int32_t total = 0;
    for (unsigned s = 255; s >= 1; --s) {
        const expansion& value = engine.definitions.current[s];
        if (!engine.definitions.is_code[s] ||
            !all_basic(engine.definitions, value.bytes.data(), value.length))
            continue;
        // A replacement only ever puts a code next to plain bytes, so a pair of plain bytes
        // that does not occur now cannot appear later in the pass.
        bool may_occur = true;
        for (size_t i = 0; i + 1 < value.length && may_occur; ++i)
            may_occur = engine.live.pair_count[pair_key(value.bytes[i], value.bytes[i + 1])] != 0;
        // The code is not among its expansion's bytes, so no occurrence can begin at a
        // replacement: left-to-right replacement without overlaps is exactly the rule.
        if (!may_occur) continue;
        if (value.length == 2) {
            // A pair goes through the step's own pass, a vector at a time.
            const int32_t before = text.length;
            replace_pair(text, engine.live, s, value.bytes[0], value.bytes[1]);
            total += before - text.length;
        } else {
            total += replace_string(text, engine.live, s, value.bytes.data(), value.length);
        }
    }
    if (total != 0) run.progress.recombined(total);
    ++run.totals.decompressions;
    run.totals.recombinations += total;
    return total;
}

}  // namespace lumq
