// reflow: joins each paragraph into one line, then wraps it at the line limit.
//
// Both passes only exchange spaces and newlines, so the length of the text never changes and
// the layout filter's shape (lines ending in a newline, paragraph breaks of two newlines) is
// kept. Each pass looks at every byte a bounded number of times: pass 1 walks from newline to
// newline, and in pass 2 a backward search for a break never crosses the previous break, which
// was the last space within reach, so no byte is searched twice.
#include "reflow.h"

#include <cassert>
#include <cstring>

namespace lumq {

namespace {

// A lone line break inside a paragraph becomes a space; paragraph breaks and the final newline
// stay.
void join_lines(unsigned char* text, unsigned char* end) {
    unsigned char* at = text;
    while (at < end) {
        unsigned char* newline =
            static_cast<unsigned char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (newline == nullptr || newline + 1 == end) {
            return;
        }
        if (newline[1] == '\n') {
            at = newline + 2;
        } else {
            *newline = ' ';
            at = newline + 1;
        }
    }
}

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

}  // namespace

void reflow_text(text_buffer& text, const settings& options) {
    assert(text.capacity > static_cast<size_t>(text.length));
    assert(options.line_limit > 0);
    unsigned char* const block = text.bytes();
    unsigned char* const end = block + text.length;
    *end = 0;

    join_lines(block, end);

    unsigned char* at = block;
    while (at < end) {
        if (*at == '\n') {
            ++at;
            continue;
        }
        unsigned char* line_end =
            static_cast<unsigned char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        // The filter ends every text with a newline; a text without one is wrapped up to its end.
        if (line_end == nullptr) {
            line_end = end;
        }
        wrap_line(at, line_end, options.line_limit);
        at = line_end + 1;
    }
}

}  // namespace lumq
