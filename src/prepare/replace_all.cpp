// replace_all: every occurrence of one byte string replaced by a shorter or equal one, in place.
//
// The result is that of the plain method, which after each replacement closes the gap by moving
// the rest of the text and resumes the search at the replacement itself, so that a replacement
// may form a new occurrence with the bytes after it ("..." -> ".." shrinks a run of dots step
// by step). Moving the rest each time is quadratic; here the text is compacted in one pass.
//
// Two cursors walk the block: bytes before `write` are final output, bytes from `read` on are
// input still to be searched, and write <= read. The text as the plain method would see it is
// always block[0, write) followed by block[read, end). At a match at q (q >= read) the bytes
// read..q are copied down to write, and the replacement is put back into the input just in
// front of the match's end, at q + a - b: the search resumes there, at the replacement, and
// that place is never below the new write cursor since the gap between the cursors only grows
// by a - b with each replacement.
#include "replace_all.h"

#include <cassert>
#include <cstring>

namespace lumq {

namespace {

// First occurrence of the pattern in [from, end), or nullptr.
const unsigned char* find_pattern(const unsigned char* from, const unsigned char* end,
                                  const unsigned char* pattern, size_t pattern_length) {
    const unsigned char first = pattern[0];
    while (static_cast<size_t>(end - from) >= pattern_length) {
        const size_t reach = static_cast<size_t>(end - from) - pattern_length + 1;
        const void* hit = std::memchr(from, first, reach);
        if (hit == nullptr) {
            return nullptr;
        }
        const unsigned char* candidate = static_cast<const unsigned char*>(hit);
        if (std::memcmp(candidate + 1, pattern + 1, pattern_length - 1) == 0) {
            return candidate;
        }
        from = candidate + 1;
    }
    return nullptr;
}

// Below this length a span is searched byte by byte: a cleanup's stretch is a few bytes long,
// and the library's search and moves cost more to call than such a span takes to walk.
constexpr size_t SHORT_SPAN = 256;

// replace_in_span for a short span: the same cursors, one byte at a time.
size_t replace_in_short_span(unsigned char* bytes, size_t length, const unsigned char* search,
                             size_t search_length, const unsigned char* replacement,
                             size_t replacement_length, int32_t& count) {
    const size_t shrink = search_length - replacement_length;
    const unsigned char first = search[0];
    size_t write = 0;
    size_t read = 0;
    while (length - read >= search_length) {
        if (bytes[read] == first) {
            size_t k = 1;
            while (k < search_length && bytes[read + k] == search[k]) ++k;
            if (k == search_length) {
                // The search resumes at the replacement, put at the match's end.
                read += shrink;
                for (size_t i = 0; i < replacement_length; ++i) bytes[read + i] = replacement[i];
                ++count;
                continue;
            }
        }
        bytes[write++] = bytes[read++];
    }
    while (read < length) bytes[write++] = bytes[read++];
    return write;
}

}  // namespace

size_t replace_in_span(unsigned char* bytes, size_t length, const unsigned char* search,
                       size_t search_length, const unsigned char* replacement,
                       size_t replacement_length, int32_t& count) {
    assert(search_length > 0);
    assert(replacement_length <= search_length);
    assert(replacement_length != search_length ||
           std::memcmp(search, replacement, search_length) != 0);

    if (length < SHORT_SPAN)
        return replace_in_short_span(bytes, length, search, search_length, replacement,
                                     replacement_length, count);
    unsigned char* const end = bytes + length;
    unsigned char* write = bytes;
    unsigned char* read = bytes;
    const size_t shrink = search_length - replacement_length;
    for (;;) {
        const unsigned char* hit = find_pattern(read, end, search, search_length);
        if (hit == nullptr) {
            break;
        }
        unsigned char* match = bytes + (hit - bytes);
        const size_t kept = static_cast<size_t>(match - read);
        if (write != read) {
            std::memmove(write, read, kept);
        }
        write += kept;
        // The replacement goes where the search resumes; these bytes belong to the match just
        // consumed, and lie at or after the write cursor.
        read = match + shrink;
        std::memcpy(read, replacement, replacement_length);
        ++count;
    }
    const size_t rest = static_cast<size_t>(end - read);
    if (write != read) {
        std::memmove(write, read, rest);
    }
    return static_cast<size_t>(write - bytes) + rest;
}

int32_t replace_all(text_buffer& text, const unsigned char* search, size_t search_length,
                    const unsigned char* replacement, size_t replacement_length) {
    assert(text.capacity > static_cast<size_t>(text.length));
    int32_t count = 0;
    text.length = static_cast<int32_t>(
        replace_in_span(text.bytes(), static_cast<size_t>(text.length), search, search_length,
                        replacement, replacement_length, count));
    text.bytes()[text.length] = 0;
    return count;
}

}  // namespace lumq
