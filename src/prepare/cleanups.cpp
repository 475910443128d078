// cleanups: the fixed folds applied to a filtered text before compression, with their counts.
//
// The order matters: a spaced chain of dots is first closed up (". ." -> "..") and only then
// shortened ("..." -> ".."), so any chain ends as exactly two dots; likewise for stars. Hyphen
// runs are first cut to two and then folded to one line-drawing byte, so a run of any length
// gives a single 0xC4 and a lone hyphen is left alone.
//
// Running the nine folds one after another over the whole text is the rule; doing so would
// read the text nine times, while most texts hold few places where any fold applies. A byte
// that occurs in no search string is never part of an occurrence, at any step, so the folds act
// on the stretches between such bytes independently: the text is the same, and so are the
// counts, when each stretch of search-string bytes is folded on its own. Only the stretches
// holding a place where a search string may start are folded (by the nine folds in order);
// everything else is moved down past the bytes the folds removed, in one pass.
#include "cleanups.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "cleanup_table.h"
#include "fold_scan.h"
#include "replace_all.h"

namespace lumq {

namespace {

constexpr size_t FOLD_COUNT = std::size(CLEANUP_TABLE);
static_assert(FOLD_COUNT <= 32);

constexpr size_t length_of(const char* bytes) { return std::char_traits<char>::length(bytes); }

// For each byte, the folds whose search string starts with it, a bit each in table order.
constexpr std::array<uint32_t, 256> make_starting_folds() {
    std::array<uint32_t, 256> folds{};
    for (size_t f = 0; f < FOLD_COUNT; ++f)
        folds[static_cast<unsigned char>(CLEANUP_TABLE[f].search[0])] |= uint32_t{1} << f;
    return folds;
}

constexpr std::array<uint32_t, 256> STARTING_FOLDS = make_starting_folds();

constexpr std::array<size_t, FOLD_COUNT> make_lengths(bool replacement) {
    std::array<size_t, FOLD_COUNT> lengths{};
    for (size_t f = 0; f < FOLD_COUNT; ++f)
        lengths[f] =
            length_of(replacement ? CLEANUP_TABLE[f].replacement : CLEANUP_TABLE[f].search);
    return lengths;
}

constexpr std::array<size_t, FOLD_COUNT> SEARCH_LENGTHS = make_lengths(false);
constexpr std::array<size_t, FOLD_COUNT> REPLACEMENT_LENGTHS = make_lengths(true);

}  // namespace

size_t fold_span(unsigned char* block, size_t length, int32_t (&totals)[GROUP_COUNT]) {
    // Bytes before `write` are final; bytes from `read` on are still as loaded.
    size_t write = 0;
    size_t read = 0;
    for (size_t candidate = find_fold_candidate(block, 0, length); candidate < length;
         candidate = find_fold_candidate(block, read, length)) {
        size_t start = candidate;
        while (start > read && may_take_part_in_fold(block[start - 1])) --start;
        size_t finish = candidate;
        while (finish < length && may_take_part_in_fold(block[finish])) ++finish;
        if (write != read) std::memmove(block + write, block + read, start - read);
        write += start - read;
        size_t folded = finish - start;
        // A fold whose search string starts with a byte the stretch lacks finds nothing there,
        // then or later: the only such first bytes a fold writes (dots, stars, hyphens) are
        // in its own search string, so they were there before it.
        uint32_t present = 0;
        for (size_t at = start; at < finish; ++at) present |= STARTING_FOLDS[block[at]];
        // In table order, each fold whose first byte the stretch held.
        for (; present != 0; present &= present - 1) {
            const auto f = static_cast<size_t>(__builtin_ctz(present));
            const cleanup_fold& fold = CLEANUP_TABLE[f];
            folded = replace_in_span(
                block + start, folded, reinterpret_cast<const unsigned char*>(fold.search),
                SEARCH_LENGTHS[f], reinterpret_cast<const unsigned char*>(fold.replacement),
                REPLACEMENT_LENGTHS[f], totals[fold.group]);
        }
        if (write != start) std::memmove(block + write, block + start, folded);
        write += folded;
        read = finish;
    }
    if (write != read) std::memmove(block + write, block + read, length - read);
    return write + (length - read);
}

void report_cleanups(const int32_t (&totals)[GROUP_COUNT], progress_sink& progress) {
    for (int group = 0; group < GROUP_COUNT; ++group) {
        if (totals[group] != 0) {
            progress.cleanup_count(GROUP_NAMES[group], totals[group]);
        }
    }
}

void apply_cleanups(text_buffer& text, progress_sink& progress) {
    assert(text.capacity > static_cast<size_t>(text.length));
    int32_t totals[GROUP_COUNT] = {};
    text.length =
        static_cast<int32_t>(fold_span(text.bytes(), static_cast<size_t>(text.length), totals));
    text.bytes()[text.length] = 0;
    report_cleanups(totals, progress);
}

}  // namespace lumq
