// search_lines: the lines of a compressed text that hold a match, found without expanding the
// lines in between; and the walk over them that the C and C++ interfaces offer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search_automaton.h"
#include "search_filter.h"
#include "search_source.h"

namespace lumq {

struct match_options {
    bool ignore_case = false;  // ASCII letters match either case
    bool whole_words = false;  // a match has no letter, digit or underscore beside it
    bool whole_lines = false;  // a match is the whole line (wins over whole_words)
};

// Finds lines that hold a match; other finders (the command's regular expressions) share the
// walk. A line runs from a line start to its line feed or the text's end, which it excludes.
class line_finder {
public:
    virtual ~line_finder() = default;
    // The first line that starts at or after `from` (a line start) and before `limit` and that
    // holds a match. False if none. Safe to call from several threads at once.
    virtual bool next_line(const search_source& source, size_t from, size_t limit, size_t& begin,
                           size_t& end) const = 0;
    bool next_line(const search_source& source, size_t from, size_t& begin, size_t& end) const {
        return next_line(source, from, source.text.size(), begin, end);
    }
    // The first match at or after `from` in an expanded line, for printing the matched parts:
    // its start and length. False if none.
    virtual bool find_match(std::string_view line, size_t from, size_t& start,
                            size_t& length) const = 0;
};

// Fixed strings: the code filter picks candidates and the automaton over codes verifies them,
// over the few codes a match through the candidate can reach, or (whole lines) over its line.
// Whole words have an automaton of their own, told whether a word byte lies just outside
// those codes. Lines are expanded only where the automata cannot be made (too many patterns)
// or the set holds an empty pattern.
class fixed_line_finder : public line_finder {
public:
    // `patterns` are fixed strings; each holding a line feed counts as the pieces between them.
    fixed_line_finder(const search_source& source, const std::vector<std::string>& patterns,
                      const match_options& options);

    using line_finder::next_line;
    bool next_line(const search_source& source, size_t from, size_t limit, size_t& begin,
                   size_t& end) const override;
    bool find_match(std::string_view line, size_t from, size_t& start,
                    size_t& length) const override;
    // Whether an expanded line holds a match.
    bool line_matches(std::string_view line) const;

private:
    bool codes_match(const search_source& source, size_t begin, size_t end) const;
    // Whether a match runs through the candidate code `at`, in the line it lies in, which
    // starts at `floor` or after a line feed at or after it. For the exact and whole-word
    // searches with the filter on.
    bool candidate_holds_match(const search_source& source, const unsigned char* floor,
                               const unsigned char* at, const unsigned char* text_end) const;

    match_options options_;
    fixed_automaton automaton_;
    std::optional<fixed_automaton> words_;  // whole words, where the codes can tell them
    code_filter filter_;
    bool exact_ = false;  // a match over codes selects the line: no words or whole lines
};

// Splits patterns at line feeds, as grep does with each pattern it is given.
std::vector<std::string> split_patterns(const std::vector<std::string>& patterns);

// Calls `selected` for each line `finder` selects (or, with `invert`, does not), in order: the
// expanded line without its line feed, its number from 1, and the offset of its first byte in
// the expanded text. Stops when `selected` returns true. Returns the lines it was called for.
uint64_t walk_selected_lines(
    const search_source& source, const line_finder& finder, bool invert,
    const std::function<bool(std::string_view line, uint64_t number, uint64_t offset)>& selected);

}  // namespace lumq
