// replace_string: one left-to-right pass that puts a code in place of every non-overlapping
// occurrence of a string of plain bytes, and corrects the live counts around each occurrence.
//
// Around an occurrence at p (bytes ... x s0 .. sL-1 y ...), the pairs (x, s0), those inside the
// string and (sL-1, y) leave the text, and (x', code) and (code, y) enter, x' being what now
// stands before the code. When the next occurrence starts right at y, the pair between the two
// belongs to the next one: it is removed once and (code, code) added once. Everything between
// occurrences is moved down, unchanged, with its pairs.
#include "replace_string.h"

#include <cstring>

#include "count_editor.h"
#include "pair_scan.h"

namespace lumq {

int32_t replace_string(text_buffer& text, live_counts& live, unsigned code,
                       const unsigned char* pattern, size_t pattern_length) {
    unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    if (pattern_length < 2 || length < pattern_length) return 0;
    // A candidate holds the string's first two bytes and its last one, and fits in the text.
    const size_t end = length - pattern_length + 1;
    const far_byte far{pattern_length - 1, pattern[pattern_length - 1]};
    count_editor counts{live};

    size_t read = 0;
    size_t write = 0;
    uint32_t replaced = 0;
    bool previous_adjacent = false;  // the previous occurrence ended right where this one starts
    for (;;) {
        const size_t p =
            move_to_next_candidate(bytes, read, write, end, pattern[0], pattern[1], far);
        if (p != read) previous_adjacent = false;
        if (p == end) {
            read = end;
            break;
        }
        if (pattern_length > 3 &&
            std::memcmp(bytes + p + 2, pattern + 2, pattern_length - 3) != 0) {
            bytes[write++] = bytes[p];  // not an occurrence: its first byte stays
            read = p + 1;
            previous_adjacent = false;
            continue;
        }

        if (p > 0 && !previous_adjacent) counts.remove(bytes[write - 1], pattern[0]);
        counts.remove_inner(pattern, pattern_length, 1);
        if (write > 0) counts.add(bytes[write - 1], code);
        const size_t after = p + pattern_length;
        if (after < length) {
            const bool next_adjacent = after + pattern_length <= length &&
                                       std::memcmp(bytes + after, pattern, pattern_length) == 0;
            counts.remove(pattern[pattern_length - 1], bytes[after]);
            if (!next_adjacent) counts.add(code, bytes[after]);
        }

        bytes[write++] = static_cast<unsigned char>(code);
        read = after;
        ++replaced;
        previous_adjacent = true;
        if (read >= end) break;
    }
    if (write != read) std::memmove(bytes + write, bytes + read, length - read);
    write += length - read;

    for (size_t i = 0; i < pattern_length; ++i) live.byte_count[pattern[i]] -= replaced;
    live.byte_count[code] += replaced;
    text.length = static_cast<int32_t>(write);
    return static_cast<int32_t>(replaced);
}

}  // namespace lumq
