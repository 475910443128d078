// resubstitution: codes that no longer pay are expanded back, then the rest reapplied.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cleanups.h"
#include "compression_engine.h"

namespace {

// Grows the text in place: counts the occurrences, then fills from the end backwards, so each
// byte moves once however many occurrences there are.
void expand_code(text_buffer& text, unsigned code, const expansion& value) {
    unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    size_t occurrences = 0;
    for (const unsigned char* cursor = bytes;
         (cursor = static_cast<const unsigned char*>(
              std::memchr(cursor, static_cast<int>(code), length - (cursor - bytes)))) != nullptr;
         ++cursor)
        ++occurrences;
    if (occurrences == 0) return;
    const size_t growth = value.length - 1;
    size_t read = length;
    size_t write = length + occurrences * growth;
    while (read > 0) {
        const unsigned char byte = bytes[--read];
        if (byte == code) {
            write -= value.length;
            std::memcpy(bytes + write, value.bytes.data(), value.length);
        } else {
            bytes[--write] = byte;
        }
    }
    text.length = static_cast<int32_t>(length + occurrences * growth);
}

bool is_kept(const cycle_guard& guard, const expansion& value) {
    return std::find(guard.kept.begin(), guard.kept.end(), value) != guard.kept.end();
}

}  // namespace

int32_t resubstitute_pass(text_buffer& text, const settings& options, engine_state& engine,
                          cycle_guard& guard, int32_t benefit) {
    const int32_t threshold = options.resubstitute ? benefit : 0;
    int32_t given_back = 0;
    for (unsigned s = 1; s < 256; ++s) {
        const int32_t cost = slot_cost(engine.definitions, engine.census, s);
        if (cost == COST_NEVER) continue;
        // A code that went round a cycle is judged strictly, so the cycle cannot recur.
        const int32_t limit =
            is_kept(guard, engine.definitions.current[s]) ? std::min(benefit, 0) : threshold;
        if (cost >= limit) continue;
        const expansion value = engine.definitions.current[s];
        if (!options.quiet) {
            std::printf("   resubstituted %d cost %d was \"", s, cost);
            std::fwrite(value.bytes.data(), 1, value.length, stdout);
            std::printf("\"\n");
        }
        expand_code(text, s, value);
        reset_slot(engine.definitions, s);
        guard.given_back.push_back(value);
        ++given_back;
    }
    return given_back;
}

int32_t recombine(text_buffer& text, const settings& options, counters& totals,
                  engine_state& engine) {
    int32_t total = 0;
    for (unsigned s = 255; s >= 1; --s) {
        const expansion& value = engine.definitions.current[s];
        if (!engine.definitions.is_code[s] || !all_basic(engine.definitions, value.bytes.data(), value.length))
            continue;
        const unsigned char code = static_cast<unsigned char>(s);
        total += replace_all(text, value.bytes.data(), value.length, &code, 1);
    }
    if (!options.quiet && total != 0) std::printf("   with %d recombinations\n", total);
    ++totals.decompressions;
    totals.recombinations += total;
    return total;
}
