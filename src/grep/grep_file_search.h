// grep_file_search: one file's selected lines, context and counts written as grep writes them.
#pragma once
#include <cstdint>
#include <string>

#include "grep_options.h"
#include "grep_printer.h"
#include "search_lines.h"
#include "search_source.h"

namespace lumq {

class work_pool;

// What a run keeps from file to file.
struct grep_run_state {
    bool output_used = false;  // something was written: a later group gets its separator
};

// Whether a file may be walked in stretches by several threads, each writing its own lines:
// nothing (context, -m) then passes from one line to the next.
bool walks_in_shares(const grep_options& options);

// How grep finds the matches it prints (-o, colours) on a selected line, where its matchers
// differ from a plain search.
struct match_printing {
    // A matching line's match is the whole line and its line feed (grep's regular-expression
    // matcher under -w -x).
    bool takes_line_feed = false;
    // A match that starts where the previous one ended has no word byte before it (grep's
    // fixed-string matcher under -w).
    bool start_is_word_border = false;
};

// Searches one opened source with `finder` and writes what grep writes for it under `options`
// (lines, or its count, or its name). `show_name`: prefix lines with `name`. With `threads`
// above 1, a `pool` and walks_in_shares(options), stretches of the file are walked on that
// many of the pool's threads (`finder` safe to call from them all), the output the same.
// Returns the number of lines selected (up to -m).
uint64_t search_file(const grep_options& options, const search_source& source,
                     const line_finder& finder, const std::string& name, bool show_name,
                     grep_printer& printer, grep_run_state& run, int threads = 1,
                     const match_printing& printing = {}, work_pool* pool = nullptr);

// A file searched piece by piece as it is expanded: what the walk over one piece hands on to
// the walk over the next. Each piece is whole lines; it starts with the lines of the piece
// before that leading context may reach back to.
struct walk_carry {
    int64_t left = -1;        // lines -m still allows; -1 no limit
    uint64_t selected = 0;    // lines selected so far
    bool printed = false;     // a line has been written
    int64_t printed_end = 0;  // the next piece's byte after the last line written (< 0: before)
    int64_t after_owed = 0;   // lines of trailing context still to write
    uint64_t number = 1;      // the line number of the next piece's first line
    uint64_t offset = 0;      // and the offset of its first byte in the expanded text
    bool done = false;        // nothing more can be selected or written: the rest need not be read
};

walk_carry start_carry(const grep_options& options);

// Walks the lines of one piece (`source`, plain text) from `from`; the bytes before `from` are
// the lines kept from the piece before, and the next piece will start with this one's bytes
// from `keep_from`.
void search_piece(const grep_options& options, const search_source& source,
                  const line_finder& finder, const std::string& name, bool show_name,
                  grep_printer& printer, grep_run_state& run, const match_printing& printing,
                  size_t from, size_t keep_from, walk_carry& carry);

// After a file's lines: its count or its name where the options ask for them, as search_file
// writes them. Returns `selected`.
uint64_t finish_file(const grep_options& options, const std::string& name, bool show_name,
                     grep_printer& printer, uint64_t selected);

}  // namespace lumq
