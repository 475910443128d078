// reflow: joins each paragraph into one line, then wraps it at the line limit.
//
// Both steps only exchange spaces and newlines, so the length of the text never changes and
// the layout filter's shape (lines ending in a newline, paragraph breaks of two newlines) is
// kept. The rule is two passes, all lines joined and then all wrapped; here they are one. A
// line is done with joining once the paragraph break after it is found, and wrapping it only
// turns spaces before that break into newlines, which the joining of later lines never looks
// at, so each line is wrapped as soon as its break is known. The newlines are found a vector
// at a time; a backward search for a break never crosses the previous break, which was the
// last space within reach, so no byte is searched twice.
#include "reflow.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

constexpr size_t BLOCK = 64;

// Bit i set when bytes[i] is a newline, for the BLOCK bytes at `bytes`.
uint64_t newline_bits_plain(const unsigned char* bytes) {
    uint64_t bits = 0;
    for (size_t i = 0; i < BLOCK; ++i) bits |= uint64_t{bytes[i] == '\n'} << i;
    return bits;
}

#define LUMQ_KERNEL_FILE "reflow_kernel.h"
#include "vector_paths.h"

using newline_bits_function = uint64_t(const unsigned char*);

vector_choice<newline_bits_function> newline_bits_kernel{
    [](vector_features features) -> newline_bits_function* {
        return LUMQ_WIDEST_PATH(features, newline_bits_plain, newline_bits);
    }};

// The last space in [first, from], searching back from `from`, or nullptr.
unsigned char* last_space(unsigned char* first, unsigned char* from) {
    for (unsigned char* at = from; at >= first; --at) {
        if (*at == ' ') {
            return at;
        }
        if (at == first) {
            break;
        }
    }
    return nullptr;
}

// Breaks one line, [start, line_end), into parts of at most `limit` bytes where it can. A part
// that begins with a word longer than the limit is broken at the first space after the word,
// so the long word stands on a line of its own and the words after it are wrapped as usual.
void wrap_line(unsigned char* start, unsigned char* line_end, int32_t limit) {
    unsigned char* part = start;
    while (line_end - part > limit) {
        unsigned char* space = last_space(part, part + limit);
        if (space == nullptr) {
            space = static_cast<unsigned char*>(std::memchr(
                part + limit + 1, ' ', static_cast<size_t>(line_end - part - limit - 1)));
            if (space == nullptr) {
                return;
            }
        }
        *space = '\n';
        part = space + 1;
    }
}

// Wraps every line of [at, end), as the second pass does: each run of bytes that are not
// newlines is a line; the last one may end at `end` without a newline.
void wrap_lines(unsigned char* at, unsigned char* end, int32_t limit) {
    while (at < end) {
        if (*at == '\n') {
            ++at;
            continue;
        }
        unsigned char* line_end =
            static_cast<unsigned char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (line_end == nullptr) {
            line_end = end;
        }
        wrap_line(at, line_end, limit);
        at = line_end + 1;
    }
}

}  // namespace

void reflow_text(text_buffer& text, const settings& options) {
    assert(text.capacity > static_cast<size_t>(text.length));
    assert(options.line_limit > 0);
    text.bytes()[text.length] = 0;
    reflow_span(text.bytes(), static_cast<size_t>(text.length), options.line_limit);
}

void reflow_span(unsigned char* block, size_t length, int32_t limit) {
    newline_bits_function* const newline_bits = newline_bits_kernel.get();

    // Joining: a lone newline becomes a space; two in a row stay, and the search goes on behind
    // the second; a newline that is the text's last byte stays. Lines before `line` are done.
    size_t line = 0;
    size_t resume = 0;
    for (size_t base = 0; base < length; base += BLOCK) {
        uint64_t newlines;
        if (length - base >= BLOCK) {
            newlines = newline_bits(block + base);
        } else {
            newlines = 0;
            for (size_t i = 0; base + i < length; ++i)
                newlines |= uint64_t{block[base + i] == '\n'} << i;
        }
        for (; newlines != 0; newlines &= newlines - 1) {
            const size_t at = base + static_cast<size_t>(__builtin_ctzll(newlines));
            if (at < resume) continue;
            if (at + 1 == length) break;
            if (block[at + 1] == '\n') {
                if (at > line) wrap_line(block + line, block + at, limit);
                line = resume = at + 2;
            } else {
                block[at] = ' ';
                resume = at + 1;
            }
        }
    }
    wrap_lines(block + line, block + length, limit);
}

}  // namespace lumq
