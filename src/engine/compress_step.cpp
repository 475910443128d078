// compress_step: one step of pair coding, with its progress line.
#include <cstdio>
#include <cstring>

#include "compression_engine.h"
#include "print_readable.h"

void begin_compression(engine_state& engine, cycle_guard& guard, const text_buffer& text) {
    reset_all_slots(engine.definitions);
    engine.pairs.used = 0;
    engine.pairs.dropped = 0;
    engine.live.entered.fill(0);
    count_text(engine.live, text);
    guard = cycle_guard{};
    note_state(guard, engine, text);
}

namespace {

// The census from the live byte counts: the same numbers a recount of the text gives.
void census_from_counts(const live_counts& live, slot_census& census) {
    for (unsigned v = 1; v < 256; ++v) census.frequency[v] = static_cast<int32_t>(live.byte_count[v]);
    census.frequency[10] += RESERVED_COUNT;
    census.frequency[13] += RESERVED_COUNT;
    census.frequency[26] += RESERVED_COUNT;
}

void print_size(const text_buffer& text) {
    const double reduction =
        text.original_size == 0
            ? 0.0
            : static_cast<double>(static_cast<int64_t>(text.original_size) - text.length) * 100.0 /
                  text.original_size;
    std::printf("size now %d (down %2.1f%%) ", text.length, reduction);
    std::fflush(stdout);
}

void print_top(const pair_entry& top, int32_t benefit, uint32_t dropped) {
    std::printf("top %d-gram is \"", 2);
    print_readable(top.first);
    print_readable(top.second);
    std::printf("\" (benefit %d", benefit);
    if (dropped != 0) std::printf(", drop %u", dropped);
    std::printf(")\n");
}

}  // namespace

bool compress_step(text_buffer& text, const settings& options, counters& totals,
                   engine_state& engine, cycle_guard& guard) {
    census_from_counts(engine.live, engine.census);
    if (!options.quiet) print_size(text);

    const int32_t top_index = count_pairs(engine.pairs, engine.live, text);
    // An empty table yields the pair of two zero bytes with no occurrence.
    const pair_entry top = top_index >= 0 ? engine.pairs.entries[top_index] : pair_entry{};

    unsigned char candidate[32];
    const size_t candidate_length =
        pair_expansion(engine.definitions, top.first, top.second, candidate);
    const auto benefit =
        static_cast<int32_t>(top.count - static_cast<uint32_t>(candidate_length));
    if (!options.quiet) print_top(top, benefit, engine.pairs.dropped);

    if (resubstitute_pass(text, options, engine, guard, benefit) > 0) {
        recombine(text, options, totals, engine);
        return true;
    }
    if (benefit <= 0) return false;
    if (candidate_length > MAX_EXPANSION) return false;
    unsigned code = 255;
    while (code > 0 && engine.census.frequency[code] != 0) --code;
    if (code == 0) return false;

    replace_pair(text, engine.live, code, top.first, top.second);
    engine.pairs.entries[top_index].count = 0;
    expansion value;
    value.length = static_cast<uint8_t>(candidate_length);
    std::memcpy(value.bytes.data(), candidate, candidate_length);
    make_code(engine.definitions, code, value);
    if (!options.quiet) {
        std::printf("   character value %d now expands to \"", code);
        print_readable_string(value.bytes.data(), value.length);
        std::printf("\"\n");
    }
    ++totals.compressions;
    return true;
}
