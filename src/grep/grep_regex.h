// grep_regex: grep's basic and extended regular expressions, matched by RE2 on the lines that
// the literals every match must hold pick out of the compressed bytes.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "grep_options.h"
#include "search_lines.h"

namespace re2 {
class RE2;
}

namespace lumq {

// Whether `pattern` means the same as a fixed string under `syntax` (no character is special),
// so that the fixed-string search can take it.
bool is_plain_pattern(const std::string& pattern, pattern_syntax syntax);

// Whether grep itself would match `patterns` (split at line feeds) with its regular-expression
// matcher rather than its fixed-string one: a single pattern (once repeats are dropped) under
// -G or -E, or under -F with -w; several only where one of them is no fixed string to grep.
// It shows where both -w and -x are given: grep's regular-expression matcher then takes a
// line's match to run on over its line feed, which -o and colours print.
bool grep_uses_regex_matcher(const std::vector<std::string>& patterns, pattern_syntax syntax,
                             bool whole_words);

// The patterns translated and compiled once for every file. A pattern RE2 cannot take as
// grep means it (a back-reference, \< or \>) is refused with a message.
class compiled_regex {
public:
    // `patterns` already split at line feeds. Throws std::runtime_error with grep's message
    // for a pattern that does not compile.
    compiled_regex(const std::vector<std::string>& patterns, pattern_syntax syntax,
                   const grep_options& options);
    ~compiled_regex();

    const re2::RE2& regex() const { return *regex_; }
    bool whole_words() const { return whole_words_; }
    // The literals one of which every match holds (lower case), or none: every line is tried.
    const std::vector<std::string>& required_literals() const { return literals_; }
    // Whether the expression may run over a block of whole lines at once: nothing in it
    // matches a line feed, and no anchor means the text's ends.
    bool block_search() const { return block_search_; }
    // What grep warns of while reading the patterns ("* at start of expression").
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    std::unique_ptr<re2::RE2> regex_;
    bool whole_words_;
    std::vector<std::string> literals_;
    std::vector<std::string> warnings_;
    bool block_search_ = false;
};

// Lines that the regular expression matches: candidates from the literals' search over codes
// where there are literals, then RE2 on each candidate line expanded.
class regex_line_finder : public line_finder {
public:
    regex_line_finder(const search_source& source, const compiled_regex& regex);
    ~regex_line_finder() override;

    using line_finder::next_line;
    bool next_line(const search_source& source, size_t from, size_t limit, size_t& begin,
                   size_t& end) const override;
    bool find_match(std::string_view line, size_t from, size_t& start,
                    size_t& length) const override;

private:
    bool line_matches(std::string_view line) const;
    bool word_match_exists(std::string_view line) const;
    bool next_line_in_blocks(const search_source& source, size_t from, size_t stop, size_t& begin,
                             size_t& end) const;

    const compiled_regex& regex_;
    std::unique_ptr<fixed_line_finder> literals_;
};

}  // namespace lumq
