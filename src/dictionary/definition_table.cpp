// definition_table: slots, their costs and the census of the text.
#include "definition_table.h"

#include <cassert>
#include <cstring>

#include "byte_values.h"
#include "text_buffer.h"

namespace lumq {

expansion basic_expansion(unsigned v) {
    // The bytes past `length` start as zero and must stay so, since operator== compares all 16.
    expansion basic;
    if (v == 0) {
        basic.length = MAGIC_TEXT_LENGTH;
        std::memcpy(basic.bytes.data(), MAGIC_TEXT, basic.length);
    } else {
        basic.length = 1;
        basic.bytes[0] = static_cast<unsigned char>(v);
    }
    return basic;
}

void reset_slot(definition_table& table, unsigned v) {
    table.current[v] = basic_expansion(v);
    table.is_code[v] = false;
}

void reset_all_slots(definition_table& table) {
    for (unsigned v = 0; v < 256; ++v) reset_slot(table, v);
}

// Whether the bytes of `value` are plain is not checked here; slot_cost gives COST_NEVER for a
// code where one is not.
void make_code(definition_table& table, unsigned v, const expansion& value) {
    assert(v != 0 && v != LINE_FEED && v != CARRIAGE_RETURN && v != CTRL_Z);
    assert(value.length >= 2 && value.length <= MAX_EXPANSION);
    table.current[v] = value;
    table.is_code[v] = true;
}

bool all_basic(const definition_table& table, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (table.is_code[bytes[i]]) return false;
    return true;
}

int32_t slot_cost(const definition_table& table, const slot_census& census, unsigned v) {
    if (!table.is_code[v]) return COST_NEVER;
    const expansion& value = table.current[v];
    if (!all_basic(table, value.bytes.data(), value.length)) return COST_NEVER;
    // Wrapping 32-bit arithmetic, as the cost is defined; frequency never gets near the limit.
    const uint32_t length = value.length;
    // Each use saves length - 1 bytes, and the definition adds `length` bytes to a header line
    // that would otherwise be empty. A 3-byte expansion used 10 times gives 2 * 10 - 3 = 17; an
    // unused one gives -3.
    return static_cast<int32_t>((length - 1) * static_cast<uint32_t>(census.frequency[v]) - length);
}

void reserve_special_slots(slot_census& census) {
    // Adds rather than sets, so a second call on the same census would count the reserve twice;
    // census_slots has already made the call.
    census.frequency[LINE_FEED] += RESERVED_COUNT;
    census.frequency[CARRIAGE_RETURN] += RESERVED_COUNT;
    census.frequency[CTRL_Z] += RESERVED_COUNT;
}

int count_empty_slots(const slot_census& census) {
    int empty = 0;
    // Slot 0 is left out, as it holds the magic text and cannot become a code.
    for (unsigned v = 1; v < 256; ++v) empty += census.frequency[v] == 0;
    return empty;
}

int census_slots(const text_buffer& text, slot_census& census) {
    // Four partial histograms break the store-to-load chain on runs of one byte.
    uint32_t partial[4][256] = {};
    const unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        ++partial[0][bytes[i]];
        ++partial[1][bytes[i + 1]];
        ++partial[2][bytes[i + 2]];
        ++partial[3][bytes[i + 3]];
    }
    // The last 0 to 3 bytes, which do not fill a group of four.
    for (; i < length; ++i) ++partial[0][bytes[i]];
    for (unsigned v = 1; v < 256; ++v)
        census.frequency[v] =
            static_cast<int32_t>(partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v]);
    // Comes after the loop, which overwrites the entries, and before the count, so that an absent
    // line feed, carriage return or Ctrl-Z is not reported as empty.
    reserve_special_slots(census);
    return count_empty_slots(census);
}

size_t pair_expansion(const definition_table& table, unsigned first, unsigned second,
                      unsigned char out[32]) {
    const expansion& left = table.current[first];
    const expansion& right = table.current[second];
    // Copies only the real lengths, so two 15-byte expansions give 30 bytes; `out` past the
    // returned length is left as it was.
    std::memcpy(out, left.bytes.data(), left.length);
    std::memcpy(out + left.length, right.bytes.data(), right.length);
    return static_cast<size_t>(left.length) + right.length;
}

int64_t expanded_length(const definition_table& table, const text_buffer& text) {
    slot_census census;
    census_slots(text, census);
    // Without taking the reserve off again, three plain slots would add 3000 bytes to the total.
    census.frequency[LINE_FEED] -= RESERVED_COUNT;
    census.frequency[CARRIAGE_RETURN] -= RESERVED_COUNT;
    census.frequency[CTRL_Z] -= RESERVED_COUNT;
    int64_t total = 0;
    // One lookup per value is enough because a code's expansion holds plain bytes: 10 uses of a
    // 3-byte code and 5 plain bytes give 35. The cast widens before multiplying.
    for (unsigned v = 1; v < 256; ++v)
        total += static_cast<int64_t>(census.frequency[v]) * table.current[v].length;
    return total;
}

}  // namespace lumq
