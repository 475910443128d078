// code_expansion: a code given back, grown into its expansion in place, a vector at a time.
//
// One pass, from the end backwards, so each byte moves once: the live byte counts say how far
// the text grows before it is read. While the text still to fill will grow by at least a
// window, every window is read and then stored whole where its last byte belongs: the bytes of
// it that lie before its last occurrence land too high, below where the next stores go, and are
// overwritten by them (the expansion, then the window before it). Such stores never reach below
// the window they came from, which has been read. The last few occurrences, where the growth
// left is less, are placed one copy at a time. The bytes beside each occurrence are tallied by
// value as the pass meets it, and the count edits made once per value, not once per occurrence.
#include "code_expansion.h"

#include <array>
#include <cstring>

#include "count_editor.h"
#include "definition_table.h"
#include "vector_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMQ_X86 1
#endif

namespace lumq {

namespace {

// The bytes beside the occurrences, by value: `left[x]` counts those with x just before them,
// `right[y]` those with y just after; an occurrence at an end of the text has no such byte.
struct neighbour_tally {
    std::array<uint32_t, 256> left{};
    std::array<uint32_t, 256> right{};
};

// The fill reads the neighbours of an occurrence before it stores anything over them: every
// store so far lies above the bytes still to be read, and the byte after the occurrence is at
// most the first of those above it.
inline void tally_at(const unsigned char* bytes, size_t length, size_t i, neighbour_tally& tally) {
    if (i > 0) ++tally.left[bytes[i - 1]];
    if (i + 1 < length) ++tally.right[bytes[i + 1]];
}

// Moves bytes[0, read) up by `shift`, each occurrence of the code grown into the expansion;
// `shift` is what the occurrences there add.
void fill_plain(unsigned char* bytes, size_t length, size_t read, size_t shift, unsigned char code,
                const unsigned char* expanded, size_t expanded_length, neighbour_tally& tally) {
    size_t write = read + shift;
    while (write != read) {
        // The bytes after the last occurrence before `read` move up in one copy.
        const auto* hit = static_cast<const unsigned char*>(memrchr(bytes, code, read));
        if (hit == nullptr) break;  // only if the counts were not the text's
        const auto at = static_cast<size_t>(hit - bytes);
        tally_at(bytes, length, at, tally);
        const size_t moved = read - at - 1;
        write -= moved;
        std::memmove(bytes + write, bytes + at + 1, moved);
        read = at;
        write -= expanded_length;
        std::memcpy(bytes + write, expanded, expanded_length);
    }
}

#if LUMQ_X86
// The backward fill while the growth left is at least 16 bytes, so that no store reaches below
// the window it came from; `tail` holds the expansion at the end of 16 bytes. Leaves `read`
// and `shift` where it stopped.
void fill_sse2(unsigned char* bytes, size_t length, size_t& read, size_t& shift, unsigned char code,
               const unsigned char* tail, size_t expanded_length, neighbour_tally& tally) {
    const __m128i want = _mm_set1_epi8(static_cast<char>(code));
    const __m128i expansion = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
    // In locals: the stores through the byte pointer could otherwise be taken to reach them.
    size_t unread = read;
    size_t growth = shift;
    while (growth >= 16 && unread >= 16) {
        const __m128i window =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + unread - 16));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, want)));
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + unread - 16 + growth), window);
            unread -= 16;
            continue;
        }
        const size_t q = unread - 16 + static_cast<size_t>(31 - __builtin_clz(mask));
        tally_at(bytes, length, q, tally);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + unread - 16 + growth), window);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + q + 1 + growth - 16), expansion);
        growth -= expanded_length - 1;
        unread = q;
    }
    read = unread;
    shift = growth;
}

__attribute__((target("avx2"))) void fill_avx2(unsigned char* bytes, size_t length, size_t& read,
                                               size_t& shift, unsigned char code,
                                               const unsigned char* tail, size_t expanded_length,
                                               neighbour_tally& tally) {
    const __m256i want = _mm256_set1_epi8(static_cast<char>(code));
    const __m128i expansion = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
    // In locals: the stores through the byte pointer could otherwise be taken to reach them.
    size_t unread = read;
    size_t growth = shift;
    while (growth >= 32 && unread >= 32) {
        const __m256i window =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + unread - 32));
        const auto mask =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(window, want)));
        if (mask == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + unread - 32 + growth), window);
            unread -= 32;
            continue;
        }
        const size_t q = unread - 32 + static_cast<size_t>(31 - __builtin_clz(mask));
        tally_at(bytes, length, q, tally);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + unread - 32 + growth), window);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + q + 1 + growth - 16), expansion);
        growth -= expanded_length - 1;
        unread = q;
    }
    read = unread;
    shift = growth;
}
#endif

// The edits the tally stands for. Every pair removed holds the code and none added does, so
// the removals can all go first: no count passes through zero on the way, and a pair that
// comes in is listed as waiting just as an edit per occurrence would list it.
void apply_tally(live_counts& live, const neighbour_tally& tally, uint32_t occurrences,
                 unsigned code, const unsigned char* expanded, size_t expanded_length) {
    count_editor counts{live};
    const unsigned first = expanded[0];
    const unsigned last = expanded[expanded_length - 1];
    for (unsigned x = 0; x < 256; ++x) {
        if (tally.left[x] != 0) counts.remove_many(x, code, tally.left[x]);
        if (x != code && tally.right[x] != 0) counts.remove_many(code, x, tally.right[x]);
    }
    counts.add_inner(expanded, expanded_length, occurrences);
    for (unsigned x = 0; x < 256; ++x) {
        if (x == code) continue;
        if (tally.left[x] != 0) counts.add_many(x, first, tally.left[x]);
        if (tally.right[x] != 0) counts.add_many(last, x, tally.right[x]);
    }
    // Two occurrences that touch: the pair between their expansions.
    counts.add_many(last, first, tally.right[code]);
    live.byte_count[code] -= occurrences;
    for (size_t i = 0; i < expanded_length; ++i) live.byte_count[expanded[i]] += occurrences;
}

}  // namespace

void expand_code(text_buffer& text, live_counts& live, unsigned code, const unsigned char* expanded,
                 size_t expanded_length) {
    // The counts are those of the text: they say how far it grows before it is read.
    const uint32_t occurrences = live.byte_count[code];
    if (occurrences == 0) return;
    unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    const auto c = static_cast<unsigned char>(code);
    size_t read = length;
    size_t shift = occurrences * (expanded_length - 1);
    const size_t grown = length + shift;
    neighbour_tally tally;
#if LUMQ_X86
    const vector_level level = active_vector_level();
    if (level != vector_level::plain) {
        static_assert(MAX_EXPANSION <= 16, "the expansion is stored as one 16-byte vector");
        unsigned char tail[16] = {};
        std::memcpy(tail + 16 - expanded_length, expanded, expanded_length);
        if (level == vector_level::avx2)
            fill_avx2(bytes, length, read, shift, c, tail, expanded_length, tally);
        fill_sse2(bytes, length, read, shift, c, tail, expanded_length, tally);
    }
#endif
    fill_plain(bytes, length, read, shift, c, expanded, expanded_length, tally);
    apply_tally(live, tally, occurrences, code, expanded, expanded_length);
    text.length = static_cast<int32_t>(grown);
}

}  // namespace lumq
