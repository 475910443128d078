// search_filter: where in compressed bytes a match of a pattern set may lie, found fast.
#include "search_filter.h"

#include <algorithm>
#include <cstring>

#include "search_automaton.h"
#include "vector_features.h"
#include "vector_ops.h"

namespace lumq {

namespace {

bool is_candidate(const code_filter& filter, const unsigned char* p, const unsigned char* end) {
    const uint8_t kind = filter.kind[*p];
    if (kind & code_filter::HOLDS) return true;
    return (kind & code_filter::ENDS) && p + 1 != end &&
           (filter.group_ends[*p] & filter.group_starts[p[1]]) != 0;
}

const unsigned char* next_plain(const code_filter& filter, const unsigned char* p,
                                const unsigned char* end) {
    for (; p != end; ++p)
        if (is_candidate(filter, p, end)) return p;
    return end;
}

#if LUMQ_X86
// Up to this many byte values are compared one by one; more go the plain way at this level.
constexpr size_t SSE2_MAX_VALUES = 8;

const unsigned char* next_sse2(const code_filter& filter, const unsigned char* p,
                               const unsigned char* end) {
    const size_t count = filter.values_count;
    if (count > SSE2_MAX_VALUES) return next_plain(filter, p, end);
    if (count == 0) return end;
    __m128i wanted[SSE2_MAX_VALUES];
    for (size_t i = 0; i < count; ++i)
        wanted[i] = _mm_set1_epi8(static_cast<char>(filter.values[i]));
    while (end - p >= 16) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i found = _mm_cmpeq_epi8(window, wanted[0]);
        for (size_t i = 1; i < count; ++i)
            found = _mm_or_si128(found, _mm_cmpeq_epi8(window, wanted[i]));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
        while (mask != 0) {
            const unsigned char* at = p + __builtin_ctz(mask);
            if (is_candidate(filter, at, end)) return at;
            mask &= mask - 1;
        }
        p += 16;
    }
    return next_plain(filter, p, end);
}

// A set of byte values as a bit per (high nibble, low nibble), looked up by nibble.
struct nibble_set {
    __m256i low_set;   // by low nibble: bit h for each high nibble h < 8 in the set
    __m256i high_set;  // by low nibble: bit h - 8 for each high nibble h >= 8
};

__attribute__((target("avx2"))) nibble_set load_nibble_set(const code_filter& filter,
                                                           size_t which) {
    nibble_set set;
    set.low_set =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(filter.low_sets[which].data()));
    set.high_set =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(filter.high_sets[which].data()));
    return set;
}

// Nonzero bytes where the window's byte is in the set; low, low_bit and high_bit come from the
// window and are shared by every set tested on it.
__attribute__((target("avx2"))) inline __m256i in_set(const nibble_set& set, __m256i low,
                                                      __m256i low_bit, __m256i high_bit) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(set.low_set, low), low_bit),
                           _mm256_and_si256(_mm256_shuffle_epi8(set.high_set, low), high_bit));
}

// A bit for each byte of the window that is not zero.
__attribute__((target("avx2"))) inline unsigned present(__m256i hits) {
    return ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) const unsigned char* next_avx2(const code_filter& filter,
                                                               const unsigned char* p,
                                                               const unsigned char* end) {
    const nibble_set holds = load_nibble_set(filter, 0);
    const nibble_set ends = load_nibble_set(filter, 1);
    const nibble_set starts = load_nibble_set(filter, 2);
    // By high nibble h: the bit of h in a low set (h < 8) and in a high set (h >= 8).
    alignas(32) static constexpr unsigned char LOW_BITS[32] = {
        1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0,
        1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0};
    alignas(32) static constexpr unsigned char HIGH_BITS[32] = {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, 128,
        0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, 128};
    const __m256i bit_of_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(LOW_BITS));
    const __m256i bit_of_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(HIGH_BITS));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // The next window is loaded one byte on, so 33 bytes must be there.
    while (end - p >= 33) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i low = _mm256_and_si256(here, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(here, 4), nibble);
        const __m256i low_bit = _mm256_shuffle_epi8(bit_of_low, high);
        const __m256i high_bit = _mm256_shuffle_epi8(bit_of_high, high);
        const __m256i next_low = _mm256_and_si256(next, nibble);
        const __m256i next_high = _mm256_and_si256(_mm256_srli_epi16(next, 4), nibble);
        const __m256i is_start =
            in_set(starts, next_low, _mm256_shuffle_epi8(bit_of_low, next_high),
                   _mm256_shuffle_epi8(bit_of_high, next_high));
        const unsigned mask = present(in_set(holds, low, low_bit, high_bit)) |
                              (present(in_set(ends, low, low_bit, high_bit)) & present(is_start));
        // The vector test takes the groups' union; each hit is then looked at group by group.
        for (unsigned bits = mask; bits != 0; bits &= bits - 1) {
            const unsigned char* at = p + __builtin_ctz(bits);
            if (is_candidate(filter, at, end)) return at;
        }
        p += 32;
    }
    return next_plain(filter, p, end);
}
#endif

// The SSE2 and AVX2 searches differ (values one by one, against nibble sets and pairs), so each
// is its own; the choice between them is the features'.
using next_function = const unsigned char*(const code_filter&, const unsigned char*,
                                           const unsigned char*);

vector_choice<next_function> next_kernel{[](vector_features features) -> next_function* {
#if LUMQ_X86
    if (features & VECTOR_AVX2) return next_avx2;
    if (features & VECTOR_SSE2) return next_sse2;
#endif
    (void)features;
    return next_plain;
}};

}  // namespace

code_filter make_code_filter(const std::vector<std::string>& patterns, bool ignore_case,
                             const std::array<std::string, 256>& definitions,
                             const unsigned char* sample, size_t sample_length) {
    code_filter filter;
    std::array<std::string, 256> folded;
    for (unsigned v = 0; v < 256; ++v) {
        folded[v] = definitions[v];
        if (ignore_case)
            for (char& c : folded[v])
                c = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
    }
    // Slot 0 and the line feed never hold a match: neither stands for text of a line.
    folded[0].clear();
    folded['\n'].clear();
    std::array<double, 256> weight{};
    for (size_t i = 0; i < sample_length; ++i) weight[sample[i]] += 1;
    for (double& w : weight) w += 0.01;  // unseen codes still cost a little
    const double total = static_cast<double>(sample_length) + 2.56;

    for (const std::string& pattern : patterns) {
        if (pattern.empty()) return code_filter{};
        std::array<uint8_t, 256> best{};
        size_t best_at = 0;
        double best_cost = -1;
        const size_t pairs = pattern.size() == 1 ? 1 : pattern.size() - 1;
        for (size_t i = 0; i < pairs; ++i) {
            std::array<uint8_t, 256> kind{};
            double holds = 0, ends = 0, starts = 0;
            // A code counts only where it can lie in a match: placed so that it covers the
            // pair (or ends at its first byte, or starts at its second), every byte it has
            // inside the pattern must be the pattern's there. A code ending in the right byte
            // but not in the pattern's bytes before it is no candidate.
            const long m = static_cast<long>(pattern.size());
            const auto agrees = [&](const std::string& x, long offset) {
                for (long k = 0; k < static_cast<long>(x.size()); ++k) {
                    const long q = offset + k;
                    if (q >= 0 && q < m &&
                        x[static_cast<size_t>(k)] != pattern[static_cast<size_t>(q)])
                        return false;
                }
                return true;
            };
            const long at = static_cast<long>(i);
            for (unsigned v = 1; v < 256; ++v) {
                const std::string& e = folded[v];
                if (e.empty()) continue;
                const long length = static_cast<long>(e.size());
                bool holds_pair = false;
                for (long j = 0; j + (m == 1 ? 0 : 1) < length && !holds_pair; ++j)
                    holds_pair = e[static_cast<size_t>(j)] == pattern[i] &&
                                 (m == 1 || e[static_cast<size_t>(j + 1)] == pattern[i + 1]) &&
                                 agrees(e, at - j);
                if (holds_pair) {
                    kind[v] |= code_filter::HOLDS;
                    holds += weight[v];
                }
                if (m > 1 && agrees(e, at - (length - 1))) {
                    kind[v] |= code_filter::ENDS;
                    ends += weight[v];
                }
                if (m > 1 && agrees(e, at + 1)) {
                    kind[v] |= code_filter::STARTS;
                    starts += weight[v];
                }
            }
            const double cost = holds + ends * starts / total;
            if (best_cost < 0 || cost < best_cost) {
                best_cost = cost;
                best = kind;
                best_at = i;
            }
        }
        // A code holding the pair holds its second byte too, which a code ending in the first
        // leaves to the next: the bytes after the first are the pattern's rest at most.
        const size_t index = static_cast<size_t>(&pattern - patterns.data()) % 8;
        filter.group_reach_before[index] = std::max(filter.group_reach_before[index], best_at);
        filter.group_reach_after[index] =
            std::max(filter.group_reach_after[index], pattern.size() - 1 - best_at);
        const auto group = static_cast<uint8_t>(1u << index);
        for (unsigned v = 0; v < 256; ++v) {
            filter.kind[v] |= best[v];
            if (best[v] & code_filter::HOLDS) filter.group_holds[v] |= group;
            if (best[v] & code_filter::ENDS) filter.group_ends[v] |= group;
            if (best[v] & code_filter::STARTS) filter.group_starts[v] |= group;
        }
    }
    filter.active = true;
    for (unsigned v = 0; v < 256; ++v) {
        if (filter.kind[v] & (code_filter::HOLDS | code_filter::ENDS)) {
            if (filter.values_count < filter.values.size())
                filter.values[filter.values_count] = static_cast<unsigned char>(v);
            ++filter.values_count;
        }
        const unsigned h = v >> 4, l = v & 15u;
        for (size_t which = 0; which < 3; ++which) {
            if (!(filter.kind[v] & (1u << which))) continue;
            for (const unsigned lane : {0u, 16u}) {
                if (h < 8)
                    filter.low_sets[which][lane + l] |= static_cast<unsigned char>(1u << h);
                else
                    filter.high_sets[which][lane + l] |= static_cast<unsigned char>(1u << (h - 8));
            }
        }
    }
    return filter;
}

const unsigned char* next_candidate(const code_filter& filter, const unsigned char* from,
                                    const unsigned char* end) {
    if (!filter.active) return from;
    return next_kernel.get()(filter, from, end);
}

}  // namespace lumq
