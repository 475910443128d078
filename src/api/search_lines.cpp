// search_lines: the lines of a compressed text that hold a match, found without expanding the
// lines in between.
//
// A match never crosses a line feed, which is never a code, so the compressed text's lines are
// the text's lines. The filter finds the next position where a match may lie; its line is
// verified by the automaton over codes and, once it holds a match, is the next line found.
// Lines with no candidate are passed over at the filter's speed.
#include "search_lines.h"

#include <algorithm>
#include <cstring>

namespace lumq {

namespace {

constexpr size_t FILTER_SAMPLE = 1 << 16;

const unsigned char* find_line_feed(const unsigned char* from, const unsigned char* end) {
    const void* found = std::memchr(from, '\n', static_cast<size_t>(end - from));
    return found ? static_cast<const unsigned char*>(found) : end;
}

// Whether the text just before code `at`, back to `floor`, ends in a word byte; false at
// `floor`. (Codes that stand for nothing are passed over.)
bool word_byte_before(const search_source& source, const unsigned char* floor,
                      const unsigned char* at) {
    while (at > floor) {
        const std::string& definition = source.definitions[*--at];
        if (!definition.empty()) return is_word_byte(static_cast<unsigned char>(definition.back()));
    }
    return false;
}

// Whether the text from code `at` on, up to `line_end`, starts with a word byte; false at
// `line_end`.
bool word_byte_at(const search_source& source, const unsigned char* at,
                  const unsigned char* line_end) {
    for (; at < line_end; ++at) {
        const std::string& definition = source.definitions[*at];
        if (!definition.empty()) return is_word_byte(static_cast<unsigned char>(definition[0]));
    }
    return false;
}

}  // namespace

std::vector<std::string> split_patterns(const std::vector<std::string>& patterns) {
    std::vector<std::string> pieces;
    for (const std::string& pattern : patterns) {
        size_t start = 0;
        for (size_t nl; (nl = pattern.find('\n', start)) != std::string::npos; start = nl + 1)
            pieces.push_back(pattern.substr(start, nl - start));
        pieces.push_back(pattern.substr(start));
    }
    return pieces;
}

fixed_line_finder::fixed_line_finder(const search_source& source,
                                     const std::vector<std::string>& patterns,
                                     const match_options& options)
    : options_(options),
      automaton_(split_patterns(patterns), options.ignore_case, source.definitions) {
    filter_ = make_code_filter(automaton_.patterns(), options.ignore_case, source.definitions,
                               source.bytes(), std::min(source.text.size(), FILTER_SAMPLE));
    // The filter only pays where the automaton over codes verifies what it finds.
    if (!automaton_.has_code_table()) filter_.active = false;
    exact_ = !options.whole_words && !options.whole_lines && !automaton_.has_empty_pattern();
    if (options.whole_words && !options.whole_lines && automaton_.has_code_table() &&
        !automaton_.has_empty_pattern()) {
        words_.emplace(automaton_.patterns(), options.ignore_case, source.definitions, true);
        if (!words_->has_code_table()) words_.reset();
    }
}

bool fixed_line_finder::line_matches(std::string_view line) const {
    if (options_.whole_lines) return automaton_.equals_pattern(line);
    if (options_.whole_words) {
        size_t start = 0, length = 0;
        return automaton_.find_match(line, 0, true, start, length);
    }
    return automaton_.text_holds_match(line);
}

bool fixed_line_finder::find_match(std::string_view line, size_t from, size_t& start,
                                   size_t& length) const {
    if (options_.whole_lines) {
        if (from != 0 || !automaton_.equals_pattern(line)) return false;
        start = 0;
        length = line.size();
        return true;
    }
    return automaton_.find_match(line, from, options_.whole_words, start, length);
}

bool fixed_line_finder::codes_match(const search_source& source, size_t begin, size_t end) const {
    const unsigned char* text = source.bytes();
    const bool exact = !options_.whole_words && !options_.whole_lines;
    if (automaton_.has_code_table() && !automaton_.has_empty_pattern()) {
        if (options_.whole_lines)
            return automaton_.codes_equal_pattern(text + begin, text + end, source.lengths);
        if (!automaton_.codes_hold_match(text + begin, text + end)) return false;
        if (exact) return true;
        if (words_)
            return words_->codes_hold_match(words_->border_state(), text + begin, text + end, true);
    }
    std::string line;
    expand_text(source, text + begin, text + end, line);
    return line_matches(line);
}

bool fixed_line_finder::candidate_holds_match(const search_source& source,
                                              const unsigned char* floor, const unsigned char* at,
                                              const unsigned char* text_end) const {
    // A match through this candidate lies within the filter's reach of its code, and within
    // its line: the automaton walks those codes alone.
    // For whole words, it is told whether a word byte lies just before and after them.
    const fixed_automaton& check = words_ ? *words_ : automaton_;
    if (check.code_holds_match(*at)) return true;
    size_t reach_before = 0, reach_after = 0;
    candidate_reach(filter_, at, text_end, reach_before, reach_after);
    const unsigned char* first = at;
    for (size_t back = 0; first > floor && first[-1] != '\n' && back < reach_before;)
        back += source.lengths[*--first];
    const unsigned char* last = at + 1;
    for (size_t ahead = 0; last < text_end && *last != '\n' && ahead < reach_after;)
        ahead += source.lengths[*last++];
    uint32_t state = 0;
    bool border_after = false;
    if (words_) {
        // The line feed before a line and after it reads as no word byte, as its ends do.
        if (!word_byte_before(source, floor, first)) state = words_->border_state();
        border_after = !word_byte_at(source, last, text_end);
    }
    return check.codes_hold_match(state, first, last, border_after);
}

bool fixed_line_finder::next_line(const search_source& source, size_t from, size_t limit,
                                  size_t& begin, size_t& end) const {
    const unsigned char* text = source.bytes();
    const unsigned char* const text_end = text + source.text.size();
    const unsigned char* const stop = text + std::min(limit, source.text.size());
    const unsigned char* at = text + from;
    if (filter_.active && (exact_ || words_)) {
        // Lines are looked for only around a candidate that holds a match.
        const unsigned char* const floor = at;
        for (; at < stop; ++at) {
            at = next_candidate(filter_, at, stop);
            if (at == stop) return false;
            if (!candidate_holds_match(source, floor, at, text_end)) continue;
            const void* before = memrchr(floor, '\n', static_cast<size_t>(at - floor));
            begin = before
                        ? static_cast<size_t>(static_cast<const unsigned char*>(before) + 1 - text)
                        : from;
            end = static_cast<size_t>(find_line_feed(at, text_end) - text);
            return true;
        }
        return false;
    }
    // Where the line that `at` lies in begins, and ends (null until it is looked for).
    const unsigned char* line_begin = at;
    const unsigned char* line_end = nullptr;
    while (at < stop) {
        if (filter_.active) {
            const unsigned char* candidate = next_candidate(filter_, at, stop);
            if (candidate == stop) return false;
            if (line_end == nullptr || candidate > line_end) {
                const void* before = memrchr(at, '\n', static_cast<size_t>(candidate - at));
                if (before != nullptr) line_begin = static_cast<const unsigned char*>(before) + 1;
                line_end = nullptr;
            }
            at = candidate;
        }
        if (line_end == nullptr) line_end = find_line_feed(at, text_end);
        begin = static_cast<size_t>(line_begin - text);
        end = static_cast<size_t>(line_end - text);
        if (codes_match(source, begin, end)) return true;
        at = line_end + 1;
        line_begin = at;
        line_end = nullptr;
    }
    return false;
}

uint64_t walk_selected_lines(
    const search_source& source, const line_finder& finder, bool invert,
    const std::function<bool(std::string_view line, uint64_t number, uint64_t offset)>& selected) {
    const unsigned char* text = source.bytes();
    const size_t size = source.text.size();
    // Where line numbers and offsets were last counted to.
    size_t counted = 0;
    uint64_t number = 1, offset = 0;
    uint64_t calls = 0;
    std::string line;
    const auto deliver = [&](size_t begin, size_t end) {
        number += count_line_feeds(text + counted, text + begin);
        offset += expansion_length(source, text + counted, text + begin);
        counted = begin;
        line.clear();
        expand_text(source, text + begin, text + end, line);
        ++calls;
        return selected(line, number, offset);
    };
    size_t from = 0;
    while (from < size) {
        size_t begin = 0, end = 0;
        const bool found = finder.next_line(source, from, begin, end);
        if (!invert) {
            if (!found) break;
            if (deliver(begin, end)) break;
        } else {
            // Every line before the next match is selected.
            const size_t stop = found ? begin : size;
            bool stopped = false;
            for (size_t at = from; at < stop && !stopped;) {
                const void* nl = std::memchr(text + at, '\n', size - at);
                const size_t line_end =
                    nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - text) : size;
                stopped = deliver(at, line_end);
                at = line_end + 1;
            }
            if (stopped || !found) break;
        }
        from = end + 1;
    }
    return calls;
}

}  // namespace lumq
