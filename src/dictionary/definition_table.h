// definition_table and slot_census: what every byte value stands for, and how often it occurs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_values.h"

namespace lumq {

constexpr int32_t RESERVED_COUNT = 1000;
constexpr int32_t COST_NEVER = INT32_MAX;
constexpr int MAX_EXPANSION = 15;

// An expansion of at most 16 bytes, zero padded: a code holds 2 to 15 plain bytes, slot 0 the
// 14-byte magic text. The padding lets readers copy all 16 bytes at once.
struct expansion {
    std::array<unsigned char, 16> bytes{};
    uint8_t length = 0;

    bool operator==(const expansion&) const = default;
};

struct definition_table {
    std::array<expansion, 256> current{};
    std::array<bool, 256> is_code{};  // false: the slot is plain, current is its basic expansion
};

struct slot_census {
    std::array<int32_t, 256> frequency{};  // entries 1..255; 10, 13, 26 start at RESERVED_COUNT
};

struct text_buffer;

expansion basic_expansion(unsigned v);
// Makes slot v plain again.
void reset_slot(definition_table& table, unsigned v);
void reset_all_slots(definition_table& table);
// Makes slot v a code for `value`, which holds 2 to MAX_EXPANSION plain bytes.
void make_code(definition_table& table, unsigned v, const expansion& value);
// True when every byte of the first `count` bytes has a plain slot.
bool all_basic(const definition_table& table, const unsigned char* bytes, size_t count);
// Net bytes code v saves in the compressed file, or COST_NEVER for a plain slot or a code that
// cannot be expanded back because its expansion holds a byte that is now a code.
int32_t slot_cost(const definition_table& table, const slot_census& census, unsigned v);
// Recounts `frequency` over the text; returns the number of values 1..255 that do not occur.
int census_slots(const text_buffer& text, slot_census& census);
// Marks line feed, carriage return and Ctrl-Z as never free in a census just counted.
void reserve_special_slots(slot_census& census);
// Number of empty slots among 1..255 in a census already taken.
int count_empty_slots(const slot_census& census);
// Expansion of `first` followed by that of `second`, up to 32 bytes, into `out`.
size_t pair_expansion(const definition_table& table, unsigned first, unsigned second,
                      unsigned char out[32]);
// Length of the plain text the compressed text stands for.
int64_t expanded_length(const definition_table& table, const text_buffer& text);

}  // namespace lumq
