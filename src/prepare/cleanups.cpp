// cleanups: the fixed folds applied to a filtered text before compression, with their counts.
//
// The order matters: a spaced chain of dots is first closed up (". ." -> "..") and only then
// shortened ("..." -> ".."), so any chain ends as exactly two dots; likewise for stars. Hyphen
// runs are first cut to two and then folded to one line-drawing byte, so a run of any length
// gives a single 0xC4 and a lone hyphen is left alone.
#include "cleanups.h"

#include <cstring>

#include "replace_all.h"

namespace lumq {

namespace {

struct cleanup_fold {
    const char* search;
    const char* replacement;
    int group;
};

enum cleanup_group { E_GRAVE, E_ACUTE, ELLIPSIS, STAR, HYPHEN, GROUP_COUNT };

constexpr cleanup_fold CLEANUP_TABLE[] = {
    {"\x1B\x08\x1C", "\x8A", E_GRAVE},  // a control sequence for e-grave
    {"\x1B\x02\x1C", "\x82", E_ACUTE},  // a control sequence for e-acute
    {"<130>", "\x82", E_ACUTE},         // e-acute as a readable dump shows it
    {". .", "..", ELLIPSIS},
    {"...", "..", ELLIPSIS},
    {"* *", "**", STAR},
    {"***", "**", STAR},
    {"---", "--", HYPHEN},
    {"--", "\xC4", HYPHEN},  // the light horizontal line of code page 437
};

constexpr const char* GROUP_NAMES[GROUP_COUNT] = {
    "e-grave replacements", "e-acute replacements", "ellipsis compressions",
    "star compressions",    "hyphen compressions",
};

}  // namespace

void apply_cleanups(text_buffer& text, progress_sink& progress) {
    int32_t totals[GROUP_COUNT] = {};
    for (const cleanup_fold& fold : CLEANUP_TABLE) {
        totals[fold.group] += replace_all(text, reinterpret_cast<const unsigned char*>(fold.search),
                                          std::strlen(fold.search),
                                          reinterpret_cast<const unsigned char*>(fold.replacement),
                                          std::strlen(fold.replacement));
    }
    for (int group = 0; group < GROUP_COUNT; ++group) {
        if (totals[group] != 0) {
            progress.cleanup_count(GROUP_NAMES[group], totals[group]);
        }
    }
}

}  // namespace lumq
