// layout_filter: the seven-state machine that normalises a text's layout while it is loaded.
//
// Every (state, input class) pair maps to one cell: a fixed prefix of at most two bytes that
// stand for bytes held back earlier, whether the input byte itself follows, and the next state.
// Both entry points run the same cells, so the byte loop of filter_block is one table look-up
// and at most three stores per byte. The filter only appends at fill_cursor, and every byte it
// writes was fed to it before (held bytes included), so the text never outruns the input: this
// is what lets filter_block run over a block that is being filtered in place.
//
// Most bytes of a text need no decision at all: inside a line, after a letter or another byte,
// a letter or other byte is copied, and so is a single space or line break that stands between
// two of them (the held space is written with the byte after it; a line feed there only leads
// through LINE_START back to a copying state). The vector paths mark, 64 bytes at a time, the
// bytes that need their cell; the bytes between are copied whole. They write whole vectors into
// a small staging area, never into the block, and move each staged piece into place once its
// input has been read, so the in-place promise holds unchanged.
#include "layout_filter.h"

#include <bit>
#include <cstring>
#include <string>

#include "byte_values.h"
#include "fatal.h"
#include "vector_features.h"
#include "vector_ops.h"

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
    {{PARAGRAPH_START, 1, {LINE_FEED, 0}, false},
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
     {AFTER_OTHER, 1, {' ', 0}, true},
     {IN_WORD, 1, {' ', 0}, true},
     {AFTER_OTHER, 1, {' ', 0}, true},
     {SPACE_PENDING, 0, {0, 0}, false}},
    // HYPHEN_PENDING: a hyphen after a letter; spaces after it are dropped.
    {{HYPHEN_PENDING, 0, {0, 0}, false},
     {HYPHEN_NEWLINE_PENDING, 0, {0, 0}, false},
     {AFTER_OTHER, 1, {'-', 0}, true},
     {IN_WORD, 1, {'-', 0}, true},
     {AFTER_OTHER, 1, {'-', 0}, true},
     {HYPHEN_PENDING, 0, {0, 0}, false}},
    // HYPHEN_NEWLINE_PENDING: a letter joins the split word, anything else writes what is held.
    {{HYPHEN_NEWLINE_PENDING, 0, {0, 0}, false},
     {PARAGRAPH_START, 2, {'-', LINE_FEED}, true},
     {AFTER_OTHER, 2, {'-', LINE_FEED}, true},
     {IN_WORD, 0, {0, 0}, true},
     {AFTER_OTHER, 2, {'-', LINE_FEED}, true},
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
        if (byte == ' ') {
            cls = CLASS_SPACE;
        } else if (byte == LINE_FEED) {
            cls = CLASS_NEWLINE;
        } else if (byte == '-') {
            cls = CLASS_HYPHEN;
        } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            cls = CLASS_LETTER;
        } else if (byte == CARRIAGE_RETURN && skip_carriage_return) {
            cls = CLASS_SKIP;
        }
        table.of[byte] = cls;
    }
    return table;
}

constexpr class_table CHAR_CLASSES = make_class_table(false);
constexpr class_table BLOCK_CLASSES = make_class_table(true);

// The state no cell leads to, and the byte that met it, travel in the failure.
[[noreturn]] void report_bad_state(uint8_t state, unsigned char byte) {
    fatal(LUMQ_ERROR_LAYOUT_FILTER,
          "state: " + std::to_string(state) + " character: " + std::to_string(byte) + "\n");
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

namespace {

// One byte through its cell. Reads the byte before writing: with the input inside the block,
// the stores may land on the byte just read but never on one still to come.
inline void filter_one_cell(uint8_t& state, unsigned char byte, unsigned char*& out) {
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

void filter_run_cells(uint8_t& state, const unsigned char*& input, const unsigned char* end,
                      unsigned char*& out) {
    while (input < end) filter_one_cell(state, *input++, out);
}

// The cells packed for the windows, where four bytes may always be stored at the output: the
// held bytes in the low two bytes, the input byte's place (in bits), the count of bytes written
// and the next state. A cell is then a few instructions and no branch, whatever the text.
struct packed_cells {
    uint64_t of[STATE_COUNT][CLASS_COUNT];
};

constexpr packed_cells make_packed_cells() {
    packed_cells packed{};
    for (int state = 0; state < STATE_COUNT; ++state) {
        for (int cls = 0; cls < CLASS_COUNT; ++cls) {
            const filter_cell& cell = FILTER_TABLE[state][cls];
            const uint64_t held = cell.prefix_length == 0   ? 0
                                  : cell.prefix_length == 1 ? cell.prefix[0]
                                                            : cell.prefix[0] | cell.prefix[1] << 8;
            const uint64_t written = cell.prefix_length + (cell.writes_byte ? 1 : 0);
            packed.of[state][cls] = held | uint64_t{8u * cell.prefix_length} << 16 | written << 24 |
                                    uint64_t{cell.next_state} << 32;
        }
    }
    return packed;
}

constexpr packed_cells PACKED_CELLS = make_packed_cells();

// One byte through its cell, as filter_one_cell does, but storing four bytes at `out`: the
// caller leaves room for them and no byte still to be read lies there.
inline void filter_window_cell(uint8_t& state, unsigned char byte, unsigned char*& out) {
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t cell = PACKED_CELLS.of[state][BLOCK_CLASSES.of[byte]];
        const uint32_t bytes = static_cast<uint32_t>(cell & 0xFFFF) | uint32_t{byte}
                                                                          << ((cell >> 16) & 0xFF);
        std::memcpy(out, &bytes, sizeof bytes);
        out += (cell >> 24) & 0xFF;
        state = static_cast<uint8_t>(cell >> 32);
    } else {
        filter_one_cell(state, byte, out);
    }
}

inline bool copies_as_it_is(uint8_t state) { return state == IN_WORD || state == AFTER_OTHER; }

inline uint8_t state_after(unsigned char byte) {
    return BLOCK_CLASSES.of[byte] == CLASS_LETTER ? IN_WORD : AFTER_OTHER;
}

// Bytes of input staged before they are moved into place: large enough that the move is cheap
// per byte, small enough to stay in the first-level cache.
constexpr size_t STAGE_INPUT = 8192;
constexpr size_t WINDOW = 64;
// A stage holds the output of up to STAGE_INPUT + WINDOW - 1 bytes of input, the two held bytes
// released, and one window written whole past its end.
constexpr size_t STAGE_ROOM = STAGE_INPUT + 3 * WINDOW;
// The text may gain on the input by the two held bytes; a window reads up to two windows ahead
// of where it starts and stores one window past where its output starts.
constexpr size_t IN_PLACE_DISTANCE = 3 * WINDOW + 2;

// The special bytes of a window of 64 that only their cell can decide. `special` has a bit for
// each space, line feed, hyphen or carriage return, `gaps` for each space or line feed;
// `special_before` and `special_after` say whether the bytes just outside the window are
// special. A gap between two bytes that are not special is copied as it is. So is every byte
// that is not special, unless it follows a decided byte: it ends in IN_WORD or AFTER_OTHER
// whatever the state before it, so the byte after it starts from a state that copies.
inline uint64_t decided_bytes(uint64_t special, uint64_t gaps, bool special_before,
                              bool special_after) {
    const uint64_t before = (special << 1) | uint64_t{special_before};
    const uint64_t after = (special >> 1) | (uint64_t{special_after} << 63);
    return special & ~(gaps & ~before & ~after);
}

// The bits of a window of 64 bytes: each space, line feed, hyphen or carriage return
// (`special`), each space or line feed (`gaps`), each space (`spaces`).
struct window_masks {
    uint64_t special = 0;
    uint64_t gaps = 0;
    uint64_t spaces = 0;
};

// From bit `from` on, past the bits set in `skipped` (at most to 64).
inline size_t past_skipped(uint64_t skipped, size_t from) {
    if (from >= WINDOW) return from;
    const uint64_t kept = ~(skipped >> from);
    return kept == 0 ? WINDOW : from + static_cast<size_t>(__builtin_ctzll(kept));
}

// Filters [input, end) a window at a time while a whole window and the copy reach of the next
// one lie ahead, then byte by byte. `masks` fills the window_masks of 64 bytes.
//
// A space fed right after a space does nothing: every state a space leads to keeps its state on
// a space and writes nothing. So within a run of spaces (common in indented text) only the
// first is fed; the rest are passed over, neither fed nor copied.
template <typename Masks>
inline void filter_windows(uint8_t& state, const unsigned char*& input, const unsigned char* end,
                           unsigned char*& out, const unsigned char* block_end, Masks&& masks) {
    alignas(64) unsigned char stage[STAGE_ROOM];
    // Whether the byte before the window was decided by its cell (so the next byte is too), and
    // whether it was special; at the start, the state decides.
    bool decided_before = !copies_as_it_is(state);
    bool special_before = decided_before;
    // Whether the byte before the window was a space that was fed or passed over.
    bool space_before = false;
    while (static_cast<size_t>(end - input) >= 2 * WINDOW) {
        // Once the text has fallen far enough behind input that lies in the block, the windows
        // are written in place: a window's stores then end before the bytes still to be read.
        const uintptr_t read_at = reinterpret_cast<uintptr_t>(input);
        const uintptr_t write_at = reinterpret_cast<uintptr_t>(out);
        const bool in_place = read_at < reinterpret_cast<uintptr_t>(block_end) &&
                              read_at >= write_at && read_at - write_at >= IN_PLACE_DISTANCE;
        const unsigned char* const stage_limit = in_place ? end : input + STAGE_INPUT;
        unsigned char* const stage_start = in_place ? out : stage;
        unsigned char* staged = stage_start;
        for (; input < stage_limit && static_cast<size_t>(end - input) >= 2 * WINDOW;
             input += WINDOW) {
            window_masks window;
            masks(input, window);
            const bool special_after = BLOCK_CLASSES.of[input[WINDOW]] != CLASS_LETTER &&
                                       BLOCK_CLASSES.of[input[WINDOW]] != CLASS_OTHER;
            const uint64_t decided =
                decided_bytes(window.special, window.gaps, special_before, special_after);
            uint64_t cells = decided | (decided << 1) | uint64_t{decided_before};
            decided_before = (decided >> 63) != 0;
            special_before = (window.special >> 63) != 0;
            if (cells == 0) {
                // No space here is next to a space, nor the last one to the next window's.
                space_before = false;
                std::memcpy(staged, input, WINDOW);
                staged += WINDOW;
                state = state_after(input[WINDOW - 1]);
                continue;
            }
            // A space after a space is decided (both are special), so the byte after a run of
            // spaces is a cell; the run's later spaces are not (and a window with none of
            // them has no cell either).
            const uint64_t skipped = window.spaces & ((window.spaces << 1) | space_before);
            space_before = (window.spaces >> 63) != 0;
            cells &= ~skipped;
            // Between two cells every byte is copied, but for the spaces passed over right after
            // a fed space (or at the window's start).
            size_t copy_from = past_skipped(skipped, 0);
            while (cells != 0) {
                const size_t at = static_cast<size_t>(__builtin_ctzll(cells));
                cells &= cells - 1;
                if (at > copy_from) {
                    std::memcpy(staged, input + copy_from, WINDOW);
                    staged += at - copy_from;
                    state = state_after(input[at - 1]);
                }
                filter_window_cell(state, input[at], staged);
                copy_from = past_skipped(skipped, at + 1);
            }
            if (copy_from < WINDOW) {
                std::memcpy(staged, input + copy_from, WINDOW);
                staged += WINDOW - copy_from;
                state = state_after(input[WINDOW - 1]);
            }
        }
        if (in_place) {
            out = staged;
        } else {
            std::memcpy(out, stage, static_cast<size_t>(staged - stage));
            out += staged - stage;
        }
    }
    filter_run_cells(state, input, end, out);
}

void filter_plain(uint8_t& state, const unsigned char*& input, const unsigned char* end,
                  unsigned char*& out, const unsigned char*) {
    filter_run_cells(state, input, end, out);
}

#define LUMQ_KERNEL_FILE "layout_filter_kernel.h"
#include "vector_paths.h"

using filter_function = void(uint8_t&, const unsigned char*&, const unsigned char*, unsigned char*&,
                             const unsigned char*);

vector_choice<filter_function> filter_kernel{[](vector_features features) -> filter_function* {
    return LUMQ_WIDEST_PATH(features, filter_plain, filter_vectors);
}};

}  // namespace

void filter_block(text_buffer& text, const unsigned char* input, size_t count) {
    uint8_t state = text.filter_state;
    if (state >= STATE_COUNT) {
        // Carriage returns are not fed, so the failure names the first byte that would be.
        for (size_t i = 0; i < count; ++i) {
            if (input[i] != CARRIAGE_RETURN) {
                report_bad_state(state, input[i]);
            }
        }
        return;
    }
    unsigned char* out = text.bytes() + text.fill_cursor;
    const unsigned char* const end = input + count;
    // The windows are written in place only where the input lies in the block itself.
    const unsigned char* const block_end = text.bytes() + text.capacity;
    filter_kernel.get()(state, input, end, out, block_end);
    text.fill_cursor = static_cast<int32_t>(out - text.bytes());
    text.filter_state = state;
}

unsigned char* filter_piece(const unsigned char* input, size_t count, unsigned char* out,
                            const unsigned char* block_end, bool ends_text) {
    uint8_t state = PARAGRAPH_START;
    filter_kernel.get()(state, input, input + count, out, block_end);
    if (ends_text) {
        static const unsigned char FLUSH[3] = {LINE_FEED, LINE_FEED, LINE_FEED};
        const unsigned char* flush = FLUSH;
        filter_run_cells(state, flush, FLUSH + 3, out);
    }
    return out;
}

}  // namespace lumq
