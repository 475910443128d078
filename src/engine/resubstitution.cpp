// resubstitution: codes that no longer pay are expanded back, then the rest reapplied.
//
// Between steps no code whose expansion is all plain has an occurrence of it in the text:
//  - a step's replacement only turns plain bytes into a code, so it makes no new run of plain
//    bytes, and the pair it replaces left to right has no occurrence left;
//  - a code made of a code and a byte holds that code's expansion, which does not occur;
//  - a recombination leaves no occurrence of its string, and makes no run of plain bytes;
//  - a slot that becomes plain again leaves no byte of it in the text.
// So after a give-back, every occurrence of such an expansion overlaps bytes the give-back
// wrote: the bytes around them tell which strings the recombination has to look for.
#include "resubstitution.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "byte_values.h"
#include "code_expansion.h"
#include "cycle_record.h"
#include "pair_replacement.h"
#include "replace_string.h"

namespace lumq {

namespace {

bool is_kept(const cycle_record& cycles, const expansion& value) {
    return std::find(cycles.kept.begin(), cycles.kept.end(), value) != cycles.kept.end();
}

// A replacement only ever puts a code next to plain bytes, so a pair of plain bytes that does
// not occur now cannot appear later in the recombination. (Pairs with a line feed are not
// counted, but no expansion holds one: such a pair is never the step's top pair.)
bool pairs_occur(const live_counts& live, const expansion& value) {
    for (size_t i = 0; i + 1 < value.length; ++i)
        if (live.pair_count[pair_key(value.bytes[i], value.bytes[i + 1])] == 0) return false;
    return true;
}

// At most this many strings are looked for around the written bytes; any more are passed over
// the whole text without looking.
constexpr size_t TRACKED = 64;

// How a string `s` can overlap an expansion `g` the give-back wrote, by where it starts: before
// g (bit j: s[j] is the byte just before g and what follows agrees with g), inside it, or in it
// and past its end (bit k: s's first k bytes end g).
struct overlaps {
    uint16_t across_start = 0;
    uint16_t across_end = 0;
    bool inside = false;
};

overlaps overlaps_of(const expansion& s, const expansion& g) {
    overlaps o;
    const size_t ls = s.length;
    const size_t lg = g.length;
    for (size_t j = 0; j + 1 < ls; ++j) {
        const size_t common = std::min(ls - j - 1, lg);
        if (std::memcmp(s.bytes.data() + j + 1, g.bytes.data(), common) == 0)
            o.across_start |= static_cast<uint16_t>(1u << j);
    }
    for (size_t k = 1; k <= lg && k < ls; ++k)
        if (std::memcmp(s.bytes.data(), g.bytes.data() + lg - k, k) == 0)
            o.across_end |= static_cast<uint16_t>(1u << k);
    for (size_t at = 0; at + ls <= lg && !o.inside; ++at)
        o.inside = std::memcmp(s.bytes.data(), g.bytes.data() + at, ls) == 0;
    return o;
}

// The overlaps of `s` with the expansion put back as `g`-th that the bytes beside the code
// allowed: one across the start needs s[j] just before it, one across the end s[k] just after.
overlaps possible_overlaps(const expansion& s, const give_back_record& given, size_t g) {
    overlaps o = overlaps_of(s, given.values[g]);
    for (size_t j = 0; j < 16; ++j) {
        if (!given.neighbours[g].before[s.bytes[j]])
            o.across_start &= static_cast<uint16_t>(~(1u << j));
        if (!given.neighbours[g].after[s.bytes[j]])
            o.across_end &= static_cast<uint16_t>(~(1u << j));
    }
    return o;
}

// Which codes of three or more plain bytes may have an occurrence in the text, which the
// give-back in `given` has just written: those with none are left out of the recombination.
std::array<bool, 256> strings_that_may_occur(const text_buffer& text, const engine_state& engine) {
    std::array<bool, 256> may{};
    const definition_table& definitions = engine.definitions;
    const give_back_record& given = engine.given;
    std::array<unsigned, TRACKED> tracked{};
    size_t count = 0;
    for (unsigned s = 255; s >= 1; --s) {
        const expansion& value = definitions.current[s];
        if (!definitions.is_code[s] || value.length < 3 ||
            !all_basic(definitions, value.bytes.data(), value.length) ||
            !pairs_occur(engine.live, value))
            continue;
        // A string that cannot overlap anything put in has no occurrence: it is not looked
        // for (nor, when nothing was put in at all, is any other).
        bool inside = given.values.empty();
        bool overlaps_any = inside;
        if (!inside && given.start_count != 0) {
            for (size_t g = 0; g < given.values.size(); ++g) {
                const overlaps o = possible_overlaps(value, given, g);
                inside = inside || o.inside;
                overlaps_any = overlaps_any || o.inside || o.across_start != 0 || o.across_end != 0;
            }
        }
        if (inside || (overlaps_any && count == TRACKED))
            may[s] = true;
        else if (overlaps_any)
            tracked[count++] = s;
    }
    // A give-back of more codes than a word has bits is passed over whole.
    const size_t written = given.values.size();
    if (written > 64)
        for (size_t c = 0; c < count; ++c) may[tracked[c]] = true;
    if (count == 0 || written > 64) return may;

    // By expansion written and the byte just before it (or after it), the strings that may
    // start across its start (or end) with that byte, and at which places.
    std::vector<std::array<uint64_t, 256>> before(written), after(written);
    std::vector<overlaps> ways(written * count);
    for (size_t g = 0; g < written; ++g) {
        before[g].fill(0);
        after[g].fill(0);
        for (size_t c = 0; c < count; ++c) {
            const expansion& s = definitions.current[tracked[c]];
            const overlaps o = possible_overlaps(s, given, g);
            ways[g * count + c] = o;
            for (size_t j = 0; j < 16; ++j) {
                if ((o.across_start >> j) & 1u) before[g][s.bytes[j]] |= uint64_t{1} << c;
                if ((o.across_end >> j) & 1u) after[g][s.bytes[j]] |= uint64_t{1} << c;
            }
        }
    }
    const unsigned char* bytes = text.bytes();
    const auto length = static_cast<size_t>(text.length);
    const auto occurs_at = [&](size_t c, size_t q) {
        const expansion& s = definitions.current[tracked[c]];
        return q + s.length <= length && bytes[q] == s.bytes[0] &&
               std::memcmp(bytes + q, s.bytes.data(), s.length) == 0;
    };
    uint64_t left = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    // The strings that may start across the start or the end of an expansion g put in at b.
    const auto look_around = [&](size_t g, size_t b) {
        const size_t e = b + given.values[g].length;
        for (uint64_t m = b > 0 ? before[g][bytes[b - 1]] & left : 0; m != 0; m &= m - 1) {
            const auto c = static_cast<size_t>(__builtin_ctzll(m));
            const unsigned places = ways[g * count + c].across_start;
            for (size_t j = 0; j < 16; ++j)
                if ((places >> j) & 1u && j < b && occurs_at(c, b - 1 - j)) {
                    left &= ~(uint64_t{1} << c);
                    break;
                }
        }
        for (uint64_t m = e < length ? after[g][bytes[e]] & left : 0; m != 0; m &= m - 1) {
            const auto c = static_cast<size_t>(__builtin_ctzll(m));
            const unsigned places = ways[g * count + c].across_end;
            for (size_t k = 1; k < 16; ++k)
                if ((places >> k) & 1u && occurs_at(c, e - k)) {
                    left &= ~(uint64_t{1} << c);
                    break;
                }
        }
    };
    // By first byte, the expansions put in that begin with it.
    std::array<uint64_t, 256> starting_with{};
    for (size_t g = 0; g < written; ++g)
        starting_with[given.values[g].bytes[0]] |= uint64_t{1} << g;
    for (const uint32_t b : std::span(given.starts, given.start_count)) {
        // The places do not say which code each came from: every expansion that the text
        // holds there is looked around, the one put in among them.
        if (written == 1) {
            look_around(0, b);
        } else {
            for (uint64_t m = starting_with[bytes[b]]; m != 0; m &= m - 1) {
                const auto g = static_cast<size_t>(__builtin_ctzll(m));
                const expansion& value = given.values[g];
                if (b + value.length <= length &&
                    std::memcmp(bytes + b, value.bytes.data(), value.length) == 0)
                    look_around(g, b);
            }
        }
        if (left == 0) break;
    }
    for (size_t c = 0; c < count; ++c) may[tracked[c]] = ((left >> c) & 1u) == 0;
    return may;
}

// Which bytes can stand beside each expansion the give-back is about to put in, read from the
// pairs its code has in the text before: the byte x before (or after) it, or the last (or
// first) byte of another expansion put in. Pairs with a line feed are not counted: one can
// stand anywhere, though no expansion holds one.
void note_neighbours(const live_counts& live, const unsigned* slots, give_back_record& given) {
    const size_t written = given.values.size();
    given.neighbours.resize(written);
    std::array<int, 256> put_in;  // by byte value: which expansion goes in for it, or -1
    put_in.fill(-1);
    for (size_t g = 0; g < written; ++g) put_in[slots[g]] = static_cast<int>(g);
    for (size_t g = 0; g < written; ++g) {
        give_back_record::sides& sides = given.neighbours[g];
        sides.before.fill(false);
        sides.after.fill(false);
        sides.before[LINE_FEED] = sides.after[LINE_FEED] = true;
        const unsigned code = slots[g];
        for (unsigned x = 1; x < 256; ++x) {
            const int other = put_in[x];
            if (live.pair_count[pair_key(x, code)] != 0) {
                const expansion* v = other < 0 ? nullptr : &given.values[other];
                sides.before[v == nullptr ? x : v->bytes[v->length - 1u]] = true;
            }
            if (live.pair_count[pair_key(code, x)] != 0)
                sides.after[other < 0 ? x : given.values[other].bytes[0]] = true;
        }
    }
}

}  // namespace

int32_t resubstitute_pass(text_buffer& text, engine_state& engine, const run_context& run,
                          int32_t benefit) {
    cycle_record& cycles = engine.cycles;
    give_back_record& given = engine.given;
    given.values.clear();
    given.starts = nullptr;
    given.start_count = 0;
    const int32_t threshold = run.options.resubstitute ? benefit : 0;
    std::array<unsigned, 255> slots;  // the first given.values.size() are written
    for (unsigned s = 1; s < 256; ++s) {
        // Most slots of a short text are plain, and a plain slot has no cost to judge.
        if (!engine.definitions.is_code[s]) continue;
        const int32_t cost = slot_cost(engine.definitions, engine.census, s);
        if (cost == COST_NEVER) continue;
        // A code that went round a cycle is judged strictly, so the cycle cannot recur.
        const int32_t limit =
            is_kept(cycles, engine.definitions.current[s]) ? std::min(benefit, 0) : threshold;
        if (cost >= limit) continue;
        if (given.values.empty()) gather_text(engine.stretches, text);  // it works in one piece
        const expansion value = engine.definitions.current[s];
        run.progress.code_given_back(s, cost, value.bytes.data(), value.length);
        // The census is the step's: the codes are judged by it and expanded together after.
        reset_slot(engine.definitions, s);
        cycles.given_back.push_back(value);
        slots[given.values.size()] = s;
        given.values.push_back(value);
    }
    // An expansion holds only slots that are plain by the time its code is given back, none
    // that a later one in the list gives back: one pass puts them all in.
    if (!given.values.empty()) {
        note_neighbours(engine.live, slots.data(), given);
        std::array<code_to_expand, 255> codes;  // the first given.values.size() are written
        for (size_t i = 0; i < given.values.size(); ++i)
            codes[i] = {slots[i], given.values[i].bytes.data(), given.values[i].length};
        // The state before the give-back needs its hash now, if the step's pass did not take it.
        const bool settle = !cycles.states.empty() && !cycles.states.back().hash_known;
        uint64_t hash = 0;
        // The places go in the block past the grown text where they fit: those pages have
        // held the text already, fresh ones would each cost the system a page cleared.
        size_t count = 0;
        size_t grown = static_cast<size_t>(text.length);
        for (size_t i = 0; i < given.values.size(); ++i) {
            count += engine.live.byte_count[slots[i]];
            grown += engine.live.byte_count[slots[i]] * (given.values[i].length - 1u);
        }
        const size_t at = (grown + alignof(uint32_t) - 1) / alignof(uint32_t) * alignof(uint32_t);
        uint32_t* starts = nullptr;
        if (at + count * sizeof(uint32_t) <= text.capacity) {
            starts = reinterpret_cast<uint32_t*>(text.bytes() + at);
        } else {
            given.spare.resize(count);
            starts = given.spare.data();
        }
        given.starts = starts;
        given.start_count = count;
        expand_codes(text, engine.live, codes.data(), given.values.size(), starts,
                     settle ? &hash : nullptr);
        if (settle) record_state_hash(cycles, hash);
    }
    return static_cast<int32_t>(given.values.size());
}

int32_t recombine(text_buffer& text, engine_state& engine, const run_context& run) {
    const std::array<bool, 256> may = strings_that_may_occur(text, engine);
    int32_t total = 0;
    for (unsigned s = 255; s >= 1; --s) {
        const expansion& value = engine.definitions.current[s];
        if (!engine.definitions.is_code[s] ||
            !all_basic(engine.definitions, value.bytes.data(), value.length))
            continue;
        if (!pairs_occur(engine.live, value)) continue;
        // The code is not among its expansion's bytes, so no occurrence can begin at a
        // replacement: left-to-right replacement without overlaps is exactly the rule.
        if (value.length == 2) {
            // A pair goes through the step's own pass, a vector at a time.
            const int32_t before = text.length;
            replace_pair(text, engine.live, s, value.bytes[0], value.bytes[1]);
            total += before - text.length;
        } else if (may[s]) {
            total += replace_string(text, engine.live, s, value.bytes.data(), value.length);
        }
    }
    if (total != 0) run.progress.recombined(total);
    ++run.totals.give_back_steps;
    run.totals.recombinations += total;
    return total;
}

}  // namespace lumq
