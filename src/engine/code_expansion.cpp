// code_expansion: codes given back, grown into their expansions in place, a vector at a time.
//
// One pass, from the end backwards, so each byte moves once: the live byte counts say how far
// the text grows before it is read. While the text still to fill will grow by at least a
// window, every window is read and then stored whole where its last byte belongs: the bytes of
// it that lie before its last occurrence land too high, below where the next stores go, and are
// overwritten by them (the expansion, then the window before it). Such stores never reach below
// the window they came from, which has been read. The last few occurrences, where the growth
// left is less, are placed one copy at a time. The bytes beside each occurrence are tallied by
// value as the pass meets it, and the count edits made once per value, not once per occurrence.
//
// Several codes go in the same pass: a window is searched for all of them at once, and each
// occurrence found puts in its own code's expansion.
#include "code_expansion.h"

#include <array>
#include <cstring>

#include "count_editor.h"
#include "definition_table.h"
#include "state_hash.h"
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

constexpr uint8_t NOT_GIVEN = 0xFF;  // at most 255 codes: their indexes are below it

// The codes of one pass, by byte value, and each one's expansion at the end of 16 bytes.
struct code_set {
    size_t count = 0;
    std::array<uint8_t, 256> index{};  // NOT_GIVEN for a byte that stays as it is
    std::array<unsigned char, 256> code{};
    std::array<uint8_t, 256> length{};
    std::array<std::array<unsigned char, 16>, 256> tail{};
};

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

// Moves bytes[0, read) up by `shift`, each occurrence of a code grown into its expansion;
// `shift` is what the occurrences there add.
void fill_plain(unsigned char* bytes, size_t length, size_t read, size_t shift, const code_set& set,
                neighbour_tally* tally, uint32_t*& starts) {
    size_t write = read + shift;
    while (write != read) {
        // The bytes after the last occurrence before `read` move up in one copy.
        size_t at = read;
        if (set.count == 1) {
            const auto* hit = static_cast<const unsigned char*>(memrchr(bytes, set.code[0], read));
            if (hit == nullptr) break;  // only if the counts were not the text's
            at = static_cast<size_t>(hit - bytes);
        } else {
            while (at > 0 && set.index[bytes[at - 1]] == NOT_GIVEN) --at;
            if (at == 0) break;  // only if the counts were not the text's
            --at;
        }
        const unsigned i = set.index[bytes[at]];
        tally_at(bytes, length, at, tally[i]);
        const size_t moved = read - at - 1;
        write -= moved;
        std::memmove(bytes + write, bytes + at + 1, moved);
        read = at;
        write -= set.length[i];
        std::memcpy(bytes + write, set.tail[i].data() + 16 - set.length[i], set.length[i]);
        if (starts != nullptr) *starts++ = static_cast<uint32_t>(write);
    }
}

#if LUMQ_X86
// The backward fill while the growth left is at least 16 bytes, so that no store reaches below
// the window it came from. Leaves `read` and `shift` where it stopped.
void fill_sse2(unsigned char* bytes, size_t length, size_t& read, size_t& shift,
               const code_set& set, neighbour_tally* tally, uint32_t*& starts) {
    __m128i want[256];
    for (size_t i = 0; i < set.count; ++i) want[i] = _mm_set1_epi8(static_cast<char>(set.code[i]));
    // In locals: the stores through the byte pointer could otherwise be taken to reach them.
    size_t unread = read;
    size_t growth = shift;
    uint32_t* out = starts;
    while (growth >= 16 && unread >= 16) {
        const __m128i window =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + unread - 16));
        __m128i found = _mm_cmpeq_epi8(window, want[0]);
        for (size_t i = 1; i < set.count; ++i)
            found = _mm_or_si128(found, _mm_cmpeq_epi8(window, want[i]));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + unread - 16 + growth), window);
            unread -= 16;
            continue;
        }
        const size_t q = unread - 16 + static_cast<size_t>(31 - __builtin_clz(mask));
        const unsigned i = set.index[bytes[q]];
        tally_at(bytes, length, q, tally[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + unread - 16 + growth), window);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + q + 1 + growth - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.tail[i].data())));
        growth -= set.length[i] - 1u;
        unread = q;
        if (out != nullptr) *out++ = static_cast<uint32_t>(q + growth);
    }
    read = unread;
    shift = growth;
    starts = out;
}

// Which bytes of a window are codes of the set: one compare for a single code; for more, the
// set as a bit per (high nibble, low nibble), looked up by nibble.
struct avx2_matcher {
    bool single = true;
    __m256i want;
    __m256i low_set;   // by low nibble: bit h for each high nibble h < 8 in the set
    __m256i high_set;  // by low nibble: bit h - 8 for each high nibble h >= 8
    __m256i low_bit;   // by high nibble h: 1 << h for h < 8, else 0
    __m256i high_bit;  // by high nibble h: 1 << (h - 8) for h >= 8, else 0
};

__attribute__((target("avx2"))) avx2_matcher make_matcher(const code_set& set) {
    avx2_matcher m;
    m.single = set.count == 1;
    m.want = _mm256_set1_epi8(static_cast<char>(set.code[0]));
    alignas(32) unsigned char low_set[32] = {}, high_set[32] = {}, low_bit[32] = {},
                              high_bit[32] = {};
    for (size_t i = 0; i < set.count; ++i) {
        const unsigned h = set.code[i] >> 4;
        const unsigned l = set.code[i] & 15u;
        for (const unsigned lane : {0u, 16u}) {
            if (h < 8)
                low_set[lane + l] |= static_cast<unsigned char>(1u << h);
            else
                high_set[lane + l] |= static_cast<unsigned char>(1u << (h - 8));
        }
    }
    for (unsigned h = 0; h < 16; ++h)
        for (const unsigned lane : {0u, 16u}) {
            low_bit[lane + h] = h < 8 ? static_cast<unsigned char>(1u << h) : 0;
            high_bit[lane + h] = h >= 8 ? static_cast<unsigned char>(1u << (h - 8)) : 0;
        }
    m.low_set = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_set));
    m.high_set = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_set));
    m.low_bit = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_bit));
    m.high_bit = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_bit));
    return m;
}

template <bool SINGLE>
__attribute__((target("avx2"))) inline unsigned matches(const avx2_matcher& m, __m256i window) {
    if constexpr (SINGLE) {
        return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(window, m.want)));
    } else {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i low = _mm256_and_si256(window, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(window, 4), nibble);
        const __m256i hits =
            _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(m.low_set, low),
                                             _mm256_shuffle_epi8(m.low_bit, high)),
                            _mm256_and_si256(_mm256_shuffle_epi8(m.high_set, low),
                                             _mm256_shuffle_epi8(m.high_bit, high)));
        return ~static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, _mm256_setzero_si256())));
    }
}

// The backward fill while the growth left is at least a window. The windows lie on the grid of
// the state hash's blocks, after a first one that ends the text: each is hashed as it is read,
// and added to `hash` with the blocks the fill leaves unread (the text's last, partial block is
// the caller's). A window's occurrences are placed from its last: after each, the 32 bytes
// before it are stored where they belong, which leaves what lies up to the next one in place.
template <bool SINGLE>
LUMQ_AVX2_TARGET void fill_avx2(unsigned char* bytes, size_t length, size_t& read, size_t& shift,
                                const code_set& set, neighbour_tally* tally, uint32_t*& starts,
                                uint64_t& hash) {
    const avx2_matcher m = make_matcher(set);
    // In locals: the stores through the byte pointer could otherwise be taken to reach them.
    size_t unread = read;
    size_t growth = shift;
    uint32_t* out = starts;
    // Bits of the first window that lie in the text's last, partial block: only those are its
    // own, the rest is the next window's.
    const size_t partial = unread % HASH_BLOCK;
    unsigned own = partial != 0 ? ~((1u << (32 - partial)) - 1) : ~0u;
    const size_t top = unread - partial;  // where the windows on the grid begin
    alignas(32) uint32_t key_start[8];
    hash_keys_of(top / HASH_BLOCK - 1, key_start);
    __m256i key = _mm256_load_si256(reinterpret_cast<const __m256i*>(key_start));
    const __m256i key_step = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HASH_KEY_STEP));
    __m256i sum = _mm256_setzero_si256();
    size_t hashed_from = top;  // the blocks from here on are hashed
    // More than a window of growth: no store reaches the byte after the window, which its
    // last occurrence may still have to read.
    while (growth > 32 && unread >= 64) {
        const __m256i window =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + unread - 32));
        if (own == ~0u) {
            sum = _mm256_add_epi64(sum, hash_terms(vec256{window}, vec256{key}).v);
            key = _mm256_sub_epi32(key, key_step);
            hashed_from = unread - 32;
        }
        unsigned mask = matches<SINGLE>(m, window) & own;
        own = ~0u;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + unread - 32 + growth), window);
        bool stopped = false;
        while (mask != 0) {
            const unsigned bit = 31u - static_cast<unsigned>(__builtin_clz(mask));
            mask ^= 1u << bit;
            const size_t q = unread - 32 + bit;
            const unsigned i = SINGLE ? 0 : set.index[bytes[q]];
            tally_at(bytes, length, q, tally[i]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + q + 1 + growth - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.tail[i].data())));
            growth -= set.length[i] - 1u;
            if (out != nullptr) *out++ = static_cast<uint32_t>(q + growth);
            if (growth <= 32) {
                // The stores before q would reach q + 1, the next occurrence's neighbour, or
                // below: the slower fills go on from q.
                unread = q;
                stopped = true;
                break;
            }
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(bytes + q - 32 + growth),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + q - 32)));
        }
        if (stopped) break;
        unread = (unread - 1) / HASH_BLOCK * HASH_BLOCK;  // the next block of the grid
    }
    // What is still unread lies below every store so far.
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    hash += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    hash += hash_blocks(bytes, hashed_from / HASH_BLOCK, 0);
    read = unread;
    shift = growth;
    starts = out;
}
#endif

// The edits the tallies stand for. Every pair removed holds a code of the set, none added holds
// one as an occurrence, so the removals can all go first: each removes pairs the old text has,
// no count passes through zero on the way, and a pair that comes in is set as occurring just as
// an edit per occurrence would set it. A pair of two occurrences is removed once, by the right
// one, and replaced by the pair of their expansions' last and first bytes.
void apply_tally(live_counts& live, const neighbour_tally* tally, const uint32_t* occurrences,
                 const code_set& set) {
    count_editor counts{live};
    for (size_t i = 0; i < set.count; ++i) {
        const unsigned code = set.code[i];
        for (unsigned x = 0; x < 256; ++x) {
            if (tally[i].left[x] != 0) counts.remove_many(x, code, tally[i].left[x]);
            if (set.index[x] == NOT_GIVEN && tally[i].right[x] != 0)
                counts.remove_many(code, x, tally[i].right[x]);
        }
    }
    for (size_t i = 0; i < set.count; ++i) {
        const unsigned char* expanded = set.tail[i].data() + 16 - set.length[i];
        const unsigned first = expanded[0];
        const unsigned last = expanded[set.length[i] - 1];
        counts.add_inner(expanded, set.length[i], occurrences[i]);
        for (unsigned x = 0; x < 256; ++x) {
            if (tally[i].left[x] != 0) {
                const uint8_t before = set.index[x];
                const unsigned now = before == NOT_GIVEN ? x : set.tail[before][15];
                counts.add_many(now, first, tally[i].left[x]);
            }
            if (set.index[x] == NOT_GIVEN && tally[i].right[x] != 0)
                counts.add_many(last, x, tally[i].right[x]);
        }
    }
    for (size_t i = 0; i < set.count; ++i) {
        live.byte_count[set.code[i]] -= occurrences[i];
        const unsigned char* expanded = set.tail[i].data() + 16 - set.length[i];
        for (size_t k = 0; k < set.length[i]; ++k) live.byte_count[expanded[k]] += occurrences[i];
    }
}

#if LUMQ_X86
// The fills a pass runs: the AVX2 fill while the growth left is a window or more, then the
// SSE2 fill while it is 16 bytes or more, then the plain one; each path starts where it says.
enum class fill_path { plain, sse2, avx2 };

constexpr fill_path FILL_PATHS[] = {fill_path::plain, fill_path::sse2, fill_path::avx2};

const fill_path* choose_fill(vector_features features) {
    if (features & VECTOR_AVX2) return &FILL_PATHS[2];
    if (features & VECTOR_SSE2) return &FILL_PATHS[1];
    return &FILL_PATHS[0];
}

vector_choice<const fill_path> fill_choice{choose_fill};
#endif

}  // namespace

void expand_code(text_buffer& text, live_counts& live, unsigned code, const unsigned char* expanded,
                 size_t expanded_length) {
    const code_to_expand one{code, expanded, expanded_length};
    expand_codes(text, live, &one, 1, nullptr, nullptr);
}

void expand_codes(text_buffer& text, live_counts& live, const code_to_expand* codes, size_t count,
                  uint32_t* starts, uint64_t* old_hash) {
    static_assert(MAX_EXPANSION <= 16, "the expansion is stored as one 16-byte vector");
    // The counts are those of the text: they say how far it grows before it is read.
    code_set set;
    set.index.fill(NOT_GIVEN);
    std::array<uint32_t, 256> occurrences{};
    size_t shift = 0;
    for (size_t k = 0; k < count; ++k) {
        const uint32_t found = live.byte_count[codes[k].code];
        if (found == 0) continue;
        const size_t i = set.count++;
        set.index[codes[k].code] = static_cast<uint8_t>(i);
        set.code[i] = static_cast<unsigned char>(codes[k].code);
        set.length[i] = static_cast<uint8_t>(codes[k].length);
        std::memcpy(set.tail[i].data() + 16 - codes[k].length, codes[k].bytes, codes[k].length);
        occurrences[i] = found;
        shift += found * (codes[k].length - 1);
    }
    unsigned char* bytes = text.bytes();
    const size_t length = static_cast<size_t>(text.length);
    uint64_t hash = 0;
    bool hashed = false;
#if LUMQ_X86
    const fill_path path = *fill_choice.get();
    // The vector fill hashes the blocks it reads; the last, partial one is taken here.
    const bool hash_on_the_way = set.count != 0 && path == fill_path::avx2;
    if (hash_on_the_way) {
        const size_t whole = length - length % HASH_BLOCK;
        if (whole != length)
            hash = hash_partial_block(bytes + whole, length - whole, whole / HASH_BLOCK);
        hashed = true;
    }
#endif
    if (old_hash != nullptr && !hashed) {
        hash = hash_text(text);
        hashed = true;
    }
    if (old_hash != nullptr) *old_hash = hash;
    if (set.count == 0) return;
    size_t read = length;
    const size_t grown = length + shift;
    std::vector<neighbour_tally> tally(set.count);
    uint32_t* out = starts;
#if LUMQ_X86
    if (hash_on_the_way) {
        if (set.count == 1)
            fill_avx2<true>(bytes, length, read, shift, set, tally.data(), out, hash);
        else
            fill_avx2<false>(bytes, length, read, shift, set, tally.data(), out, hash);
        if (old_hash != nullptr) *old_hash = hash;
    }
    if (path != fill_path::plain) fill_sse2(bytes, length, read, shift, set, tally.data(), out);
#endif
    fill_plain(bytes, length, read, shift, set, tally.data(), out);
    apply_tally(live, tally.data(), occurrences.data(), set);
    text.length = static_cast<int32_t>(grown);
}

}  // namespace lumq
