// pair_replacement: the step's top pair replaced: the pass over the text, then its tally
// turned into count edits.
//
// The pass tallies each occurrence as if it stood alone: the pairs it had with its old
// neighbours x and y leave, (x, code) and (code, y) arrive. Where two occurrences touch, the
// pair between them was taken twice that way and is put right here: it leaves once, and
// (code, code) arrives once. Every pair that arrives holds the new code, every pair that
// leaves holds none, so the edits commute and the order they are made in does not matter.
#include "replace_string.h"

#include "count_editor.h"
#include "pair_pass.h"

namespace lumq {

namespace {

void apply_tally(live_counts& live, pass_tally tally, unsigned code, unsigned first,
                 unsigned second) {
    count_editor counts{live};
    tally.left[second] -= tally.adjacent;
    tally.right[first] -= tally.adjacent;
    counts.remove_many(second, first, tally.adjacent);
    counts.add_many(code, code, tally.adjacent);
    counts.remove_many(first, second, tally.replaced);
    for (unsigned x = 0; x < 256; ++x) {
        if (tally.left[x] != 0) {
            counts.remove_many(x, first, tally.left[x]);
            counts.add_many(x, code, tally.left[x]);
        }
        if (tally.right[x] != 0) {
            counts.remove_many(second, x, tally.right[x]);
            counts.add_many(code, x, tally.right[x]);
        }
    }
    live.byte_count[first] -= tally.replaced;
    live.byte_count[second] -= tally.replaced;
    live.byte_count[code] += tally.replaced;
}

}  // namespace

void replace_pair(text_buffer& text, live_counts& live, unsigned code, unsigned first,
                  unsigned second) {
    pass_tally tally;
    const size_t length = replace_pair_in_stretch(
        text.bytes(), static_cast<size_t>(text.length), static_cast<unsigned char>(first),
        static_cast<unsigned char>(second), static_cast<unsigned char>(code), tally);
    apply_tally(live, tally, code, first, second);
    text.length = static_cast<int32_t>(length);
}

}  // namespace lumq
