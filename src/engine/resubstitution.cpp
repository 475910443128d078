// resubstitution: codes that no longer pay are expanded back, then the rest reapplied.
#include "resubstitution.h"

#include <algorithm>
#include <cstring>

#include "count_editor.h"
#include "cycle_record.h"
#include "replace_string.h"

namespace lumq {

namespace {

// Grows the text in place: counts the occurrences, then fills from the end backwards, so each
// byte moves once however many occurrences there are, the stretches between occurrences in
// one copy each. The live counts follow: each occurrence
// trades its pairs with its neighbours for the expansion's, and where two occurrences touch,
// the pair between them is counted once, by the right one.
void expand_code(text_buffer& text, live_counts& live, unsigned code, const expansion& value) {
    unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    const auto c = static_cast<unsigned char>(code);
    size_t occurrences = 0;
    for (const unsigned char* cursor = bytes;
         (cursor = static_cast<const unsigned char*>(
              std::memchr(cursor, c, length - static_cast<size_t>(cursor - bytes)))) != nullptr;
         ++cursor)
        ++occurrences;
    if (occurrences == 0) return;
    count_editor counts{live};
    const unsigned char* expanded = value.bytes.data();
    const size_t expanded_length = value.length;
    const unsigned char last_of_expansion = expanded[expanded_length - 1];
    counts.add_inner(expanded, expanded_length, static_cast<uint32_t>(occurrences));

    const size_t grown = length + occurrences * (expanded_length - 1);
    size_t read = length;
    size_t write = grown;
    int next_old = -1;  // the old byte after the one being moved, -1 at the end of the text
    while (read > 0) {
        // The bytes after the last occurrence before `read` move up in one copy.
        const auto* hit = static_cast<const unsigned char*>(memrchr(bytes, c, read));
        const size_t moved_from = hit == nullptr ? 0 : static_cast<size_t>(hit - bytes) + 1;
        const size_t moved = read - moved_from;
        if (moved != 0) {
            next_old = bytes[moved_from];
            write -= moved;
            std::memmove(bytes + write, bytes + moved_from, moved);
        }
        if (hit == nullptr) break;
        read = moved_from - 1;
        if (read > 0) {
            const unsigned char before = bytes[read - 1];
            counts.remove(before, c);
            if (before != c) counts.add(before, expanded[0]);
        }
        if (next_old >= 0) {
            if (next_old != c) {
                counts.remove(c, static_cast<unsigned>(next_old));
                counts.add(last_of_expansion, static_cast<unsigned>(next_old));
            } else {
                counts.add(last_of_expansion, expanded[0]);
            }
        }
        write -= expanded_length;
        std::memcpy(bytes + write, expanded, expanded_length);
        next_old = c;
    }
    live.byte_count[c] -= static_cast<uint32_t>(occurrences);
    for (size_t i = 0; i < expanded_length; ++i)
        live.byte_count[expanded[i]] += static_cast<uint32_t>(occurrences);
    text.length = static_cast<int32_t>(grown);
}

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
        expand_code(text, engine.live, s, value);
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
