// layout_filter: normalises spaces, blank lines, indentation and hyphenated line ends while a
// text is loaded; appends at text.fill_cursor and keeps its state in text.filter_state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text_buffer.h"

namespace lumq {

enum filter_states : uint8_t {
    PARAGRAPH_START = 0,
    LINE_START = 1,
    IN_WORD = 2,
    AFTER_OTHER = 3,
    SPACE_PENDING = 4,
    HYPHEN_PENDING = 5,
    HYPHEN_NEWLINE_PENDING = 6,
};

// Feeds one byte (never 13). Appends zero to three bytes at fill_cursor.
void filter_char(text_buffer& text, unsigned char byte);
// Feeds `count` bytes in order, leaving out every 13. `input` may lie inside text.block at or
// after fill_cursor: the filter never writes more bytes than it has been fed, so it never
// overwrites a byte it has yet to read.
void filter_block(text_buffer& text, const unsigned char* input, size_t count);

// Filters `count` bytes from the start state to `out` (which may be `input` itself, in a block
// that ends at `block_end`), then, when `ends_text`, the three line feeds that end a text;
// returns the end of what it wrote. After two line feeds the filter is in its start state
// whatever came before, so a text cut just after two line feeds is filtered piece by piece as a
// whole: the pieces' outputs, one after another, are the whole text's.
unsigned char* filter_piece(const unsigned char* input, size_t count, unsigned char* out,
                            const unsigned char* block_end, bool ends_text);

}  // namespace lumq
