// layout_filter: the seven-state machine that normalises a text's layout while it is loaded.
//
// Every (state, input class) pair maps to one cell: a fixed prefix of at most two bytes that
// stand for bytes held back earlier, whether the input byte itself follows, and the next state.
// Both entry points run the same cells, so the byte loop of filter_block is one table look-up
// and at most three stores per byte. The filter only appends at fill_cursor, and every byte it
// writes was fed to it before (held bytes included), so the text never outruns the input: this
// is what lets filter_block run over a block that is being filtered in place.
#include "layout_filter.h"

#include <cstdio>
#include <cstring>

#include "fatal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumq {

namespace {

enum input_class : uint8_t {
    CLASS_SPACE = 0,
    CLASS_NEWLINE = 1,
    CLASS_HYPHEN = 2,
    CLASS_LETTER = 3,
    CLASS_OTHER = 4,
    CLASS_SKIP = 5,  // carriage return inside filter_block: fed to nobody
    CLASS_COUNT = 6,
};

constexpr int STATE_COUNT = 7;

struct filter_cell {
    uint8_t next_state;
    uint8_t prefix_length;  // held bytes written before the input byte
    uint8_t prefix[2];
    bool writes_byte;  // the input byte itself follows the prefix
};

// One row per state, one column per class; the skip column keeps the state and writes nothing.
constexpr filter_cell FILTER_TABLE[STATE_COUNT][CLASS_COUNT] = {
    // PARAGRAPH_START: leading spaces and newlines of a paragraph are dropped.
    {{PARAGRAPH_START, 0, {0, 0}, false},
     {PARAGRAPH_START, 0, {0, 0}, false},
     {AFTER_OTHER, 0, {0, 0}, true},
     {IN_WORD, 0, {0, 0}, true},
     {AFTER_OTHER, 0, {0, 0}, true},
     {PARAGRAPH_START, 0, {0, 0}, false}},
    // LINE_START: a blank line or an indentation becomes the second newline of a break.
    {{PARAGRAPH_START, 1, {10, 0}, false},
     {PARAGRAPH_START, 0, {0, 0}, true},
     {AFTER_OTHER, 0, {0, 0}, true},
     {IN_WORD, 0, {0, 0}, true},
     {AFTER_OTHER, 0, {0, 0}, true},
     {LINE_START, 0, {0, 0}, false}},
    // IN_WORD: only here is a hyphen held back, as it may end a split word.
    {{SPACE_PENDING, 0, {0, 0}, false},
     {LINE_START, 0, {0, 0}, true},
     {HYPHEN_PENDING, 0, {0, 0}, false},
     {IN_WORD, 0, {0, 0}, true},
     {AFTER_OTHER, 0, {0, 0}, true},
     {IN_WORD, 0, {0, 0}, false}},
    // AFTER_OTHER: a hyphen is an ordinary byte here.
    {{SPACE_PENDING, 0, {0, 0}, false},
     {LINE_START, 0, {0, 0}, true},
     {AFTER_OTHER, 0, {0, 0}, true},
     {IN_WORD, 0, {0, 0}, true},
     {AFTER_OTHER, 0, {0, 0}, true},
     {AFTER_OTHER, 0, {0, 0}, false}},
    // SPACE_PENDING: one held space, written only when the line goes on.
    {{SPACE_PENDING, 0, {0, 0}, false},
     {LINE_START, 0, {0, 0}, true},
     {AFTER_OTHER, 1, {32, 0}, true},
     {IN_WORD, 1, {32, 0}, true},
     {AFTER_OTHER, 1, {32, 0}, true},
     {SPACE_PENDING, 0, {0, 0}, false}},
    // HYPHEN_PENDING: a hyphen after a letter; spaces after it are dropped.
    {{HYPHEN_PENDING, 0, {0, 0}, false},
     {HYPHEN_NEWLINE_PENDING, 0, {0, 0}, false},
     {AFTER_OTHER, 1, {45, 0}, true},
     {IN_WORD, 1, {45, 0}, true},
     {AFTER_OTHER, 1, {45, 0}, true},
     {HYPHEN_PENDING, 0, {0, 0}, false}},
    // HYPHEN_NEWLINE_PENDING: a letter joins the split word, anything else writes what is held.
    {{HYPHEN_NEWLINE_PENDING, 0, {0, 0}, false},
     {PARAGRAPH_START, 2, {45, 10}, true},
     {AFTER_OTHER, 2, {45, 10}, true},
     {IN_WORD, 0, {0, 0}, true},
     {AFTER_OTHER, 2, {45, 10}, true},
     {HYPHEN_NEWLINE_PENDING, 0, {0, 0}, false}},
};

struct class_table {
    uint8_t of[256];
};

// Letters are ASCII only, whatever the locale; every byte from 128 up is of class other.
constexpr class_table make_class_table(bool skip_carriage_return) {
    class_table table{};
    for (int byte = 0; byte < 256; ++byte) {
        uint8_t cls = CLASS_OTHER;
        if (byte == 32) {
            cls = CLASS_SPACE;
        } else if (byte == 10) {
            cls = CLASS_NEWLINE;
        } else if (byte == 45) {
            cls = CLASS_HYPHEN;
        } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            cls = CLASS_LETTER;
        } else if (byte == 13 && skip_carriage_return) {
            cls = CLASS_SKIP;
        }
        table.of[byte] = cls;
    }
    return table;
}

constexpr class_table CHAR_CLASSES = make_class_table(false);
constexpr class_table BLOCK_CLASSES = make_class_table(true);

[[noreturn]] void report_bad_state(uint8_t state, unsigned char byte) {
    std::fprintf(stderr, "state: %d character: %d\n", static_cast<int>(state),
                 static_cast<int>(byte));
    fatal("process state machine failure");
}

}  // namespace

void filter_char(text_buffer& text, unsigned char byte) {
    uint8_t state = text.filter_state;
    if (state >= STATE_COUNT) {
        report_bad_state(state, byte);
    }
    const filter_cell& cell = FILTER_TABLE[state][CHAR_CLASSES.of[byte]];
    unsigned char* out = text.bytes() + text.fill_cursor;
    for (int i = 0; i < cell.prefix_length; ++i) {
        *out++ = cell.prefix[i];
    }
    if (cell.writes_byte) {
        *out++ = byte;
    }
    text.fill_cursor = static_cast<int32_t>(out - text.bytes());
    text.filter_state = cell.next_state;
}

void filter_block(text_buffer& text, const unsigned char* input, size_t count) {
    uint8_t state = text.filter_state;
    if (state >= STATE_COUNT) {
        // Carriage returns are not fed, so the failure names the first byte that would be.
        for (size_t i = 0; i < count; ++i) {
            if (input[i] != 13) {
                report_bad_state(state, input[i]);
            }
        }
        return;
    }
    unsigned char* out = text.bytes() + text.fill_cursor;
    const unsigned char* end = input + count;
    while (input < end) {
#if defined(__SSE2__)
        // Inside a word or after other bytes, everything up to the next space, newline,
        // hyphen or carriage return is copied as it is: take such runs a vector at a time.
        if ((state == IN_WORD || state == AFTER_OTHER) && end - input >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(32)),
                                          _mm_cmpeq_epi8(chunk, _mm_set1_epi8(10))),
                             _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(45)),
                                          _mm_cmpeq_epi8(chunk, _mm_set1_epi8(13))));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            // The run's bytes: all 16, or those before the first special byte.
            const size_t run = mask == 0 ? 16 : static_cast<size_t>(__builtin_ctz(mask));
            if (run != 0) {
                if (mask == 0) {
                    // The store stays within the bytes just loaded, so it is safe in place.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
                } else if (out != input) {
                    std::memmove(out, input, run);
                }
                out += run;
                input += run;
                state = BLOCK_CLASSES.of[input[-1]] == CLASS_LETTER ? IN_WORD : AFTER_OTHER;
                continue;
            }
        }
#endif
        // Read before writing: with the input inside the block, the stores below may land on
        // the byte just read but never on one still to come.
        const unsigned char byte = *input++;
        const filter_cell& cell = FILTER_TABLE[state][BLOCK_CLASSES.of[byte]];
        if (cell.prefix_length != 0) {
            *out++ = cell.prefix[0];
            if (cell.prefix_length == 2) {
                *out++ = cell.prefix[1];
            }
        }
        if (cell.writes_byte) {
            *out++ = byte;
        }
        state = cell.next_state;
    }
    text.fill_cursor = static_cast<int32_t>(out - text.bytes());
    text.filter_state = state;
}

}  // namespace lumq
