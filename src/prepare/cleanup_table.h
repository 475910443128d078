// cleanup_table: the folds of the cleanup stage, in the order they run, and their groups. The
// fold scanner derives from this table alone which bytes and places it looks for, so a row
// added here is found and folded with no other change.
#pragma once

namespace lumq {

struct cleanup_fold {
    const char* search;       // 1 or more bytes, none of them NUL
    const char* replacement;  // no longer than the search string
    int group;
};

enum cleanup_group { E_GRAVE, E_ACUTE, ELLIPSIS, STAR, HYPHEN, GROUP_COUNT };

// A replacement's bytes that begin a search string must stand in its own search string: the
// folds of a stretch skip a search string whose first byte the stretch lacked before folding.
inline constexpr cleanup_fold CLEANUP_TABLE[] = {
    {"\x1B\x08\x1C", "\x8A", E_GRAVE},  // a control sequence for e-grave
    {"\x1B\x02\x1C", "\x82", E_ACUTE},  // a control sequence for e-acute
    {"<130>", "\x82", E_ACUTE},         // e-acute as a readable dump shows it
    {". .", "..", ELLIPSIS},
    {"...", "..", ELLIPSIS},
    {"* *", "**", STAR},
    {"***", "**", STAR},
    {"---", "--", HYPHEN},
    {"--", "\xC4", HYPHEN},  // the light horizontal line of code page 437
#ifdef LUMQ_EXTRA_CLEANUP_ROWS
// A test build's own rows, which show that nothing else needs to know of them.
#include LUMQ_EXTRA_CLEANUP_ROWS
#endif
};

inline constexpr const char* GROUP_NAMES[GROUP_COUNT] = {
    "e-grave replacements", "e-acute replacements", "ellipsis compressions",
    "star compressions",    "hyphen compressions",
};

}  // namespace lumq
