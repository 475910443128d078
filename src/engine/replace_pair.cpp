// replace_pair: one left-to-right pass that puts a code in place of every non-overlapping
// occurrence of a pair, and corrects the live counts around each occurrence only.
//
// Around an occurrence at p (bytes ... x a b y ...), the pairs (x, a), (a, b) and (b, y) leave
// the text and (x', code) and (code, y) enter, x' being what now stands before the code. When
// the next occurrence starts right at y, the pair between the two belongs to the next one: it
// is removed once and (code, code) added once. Everything between occurrences is moved down,
// unchanged, with its pairs.
#include <cstring>

#include "compression_engine.h"
#include "pair_fingerprint.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// First p in [from, last) with bytes[p] == first and bytes[p + 1] == second, else last.
// Requires last + 1 <= the readable length.
size_t find_pair(const unsigned char* bytes, size_t from, size_t last, unsigned char first,
                 unsigned char second) {
    size_t p = from;
#if defined(__SSE2__)
    const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
    const __m128i want_second = _mm_set1_epi8(static_cast<char>(second));
    while (p + 16 <= last) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p + 1));
        const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, want_first),
                                                         _mm_cmpeq_epi8(next, want_second)));
        if (mask != 0) return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        p += 16;
    }
#endif
    for (; p < last; ++p)
        if (bytes[p] == first && bytes[p + 1] == second) return p;
    return last;
}

struct count_editor {
    live_counts& live;

    void add(unsigned first, unsigned second) {
        live.pairs_fingerprint += pair_fingerprint(first, second);
        if (first == '\n' || second == '\n') return;
        const uint16_t key = pair_key(first, second);
        if (live.pair_count[key]++ == 0 && !live.entered[key] && !live.listed[key]) {
            live.listed[key] = 1;
            live.waiting.push_back(key);
        }
    }
    void remove(unsigned first, unsigned second) {
        live.pairs_fingerprint -= pair_fingerprint(first, second);
        if (first != '\n' && second != '\n') --live.pair_count[pair_key(first, second)];
    }
};

}  // namespace

void replace_pair(text_buffer& text, live_counts& live, unsigned code, unsigned first,
                  unsigned second) {
    unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    if (length < 2) return;
    const size_t last = length - 1;  // an occurrence starts before the last byte
    const auto pair_first = static_cast<unsigned char>(first);
    const auto pair_second = static_cast<unsigned char>(second);
    count_editor counts{live};

    size_t read = 0;
    size_t write = 0;
    size_t replaced = 0;
    bool previous_adjacent = false;  // the previous occurrence ended right where this one starts
    for (;;) {
        const size_t p = find_pair(bytes, read, last, pair_first, pair_second);
        if (p == last) break;
        if (p != read) previous_adjacent = false;
        if (write != read) std::memmove(bytes + write, bytes + read, p - read);
        write += p - read;

        if (p > 0 && !previous_adjacent) counts.remove(bytes[write - 1], first);
        counts.remove(first, second);
        if (write > 0) counts.add(bytes[write - 1], code);
        const bool next_adjacent =
            p + 3 < length + 0 && bytes[p + 2] == pair_first && bytes[p + 3] == pair_second;
        if (p + 2 < length) {
            counts.remove(second, bytes[p + 2]);
            if (!next_adjacent) counts.add(code, bytes[p + 2]);
        }

        bytes[write++] = static_cast<unsigned char>(code);
        read = p + 2;
        ++replaced;
        previous_adjacent = true;
        if (read >= last) break;
    }
    if (write != read) std::memmove(bytes + write, bytes + read, length - read);
    write += length - read;

    live.byte_count[first] -= static_cast<uint32_t>(replaced);
    live.byte_count[second] -= static_cast<uint32_t>(replaced);
    live.byte_count[code] += static_cast<uint32_t>(replaced);
    text.length = static_cast<int32_t>(write);
}
