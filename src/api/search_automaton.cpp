// search_automaton: a set of fixed strings as one automaton, over plain bytes and over codes.
#include "search_automaton.h"

#include <algorithm>
#include <cstring>

namespace lumq {

namespace {

// Past this many states the complete byte automaton itself would be too large; the patterns are
// then compared one by one (a long -f list is the only way to get there).
constexpr size_t MAX_BYTE_STATES = 1 << 17;
constexpr uint32_t NONE = UINT32_MAX;

// A byte as the whole-word automaton reads it: one outside words between two borders.
void append_for_words(std::string& out, unsigned char byte) {
    if (is_word_byte(byte)) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    out.push_back('\n');
    out.push_back(static_cast<char>(byte));
    out.push_back('\n');
}

}  // namespace

fixed_automaton::fixed_automaton(const std::vector<std::string>& patterns, bool ignore_case,
                                 const std::array<std::string, 256>& definitions, bool word_borders)
    : ignore_case_(ignore_case) {
    size_t total = 1;
    for (std::string pattern : patterns) {
        if (ignore_case)
            for (char& c : pattern) c = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
        if (word_borders) {
            std::string read(1, '\n');
            for (const char c : pattern) append_for_words(read, static_cast<unsigned char>(c));
            read.push_back('\n');
            pattern = std::move(read);
        }
        if (pattern.empty()) has_empty_ = true;
        longest_ = std::max(longest_, pattern.size());
        total += pattern.size();
        patterns_.push_back(std::move(pattern));
    }
    if (total > MAX_BYTE_STATES) return;

    // The trie, with NONE where it has no edge.
    byte_next_.assign(256, NONE);
    depth_.assign(1, 0);
    ends_here_.assign(1, 0);
    for (const std::string& pattern : patterns_) {
        uint32_t state = 0;
        for (const char c : pattern) {
            const size_t edge = (static_cast<size_t>(state) << 8) | static_cast<unsigned char>(c);
            if (byte_next_[edge] == NONE) {
                // (The table grows here, so the edge is written by index, after.)
                const auto added = static_cast<uint32_t>(depth_.size());
                depth_.push_back(depth_[state] + 1);
                ends_here_.push_back(0);
                byte_next_.resize(byte_next_.size() + 256, NONE);
                byte_next_[edge] = added;
            }
            state = byte_next_[edge];
        }
        ends_here_[state] = 1;
    }
    const size_t states = depth_.size();
    // Completed breadth first: a missing edge goes where the longest proper suffix's would.
    output_ = ends_here_;
    std::vector<uint32_t> fail(states, 0);
    std::vector<uint32_t> queue;
    queue.reserve(states);
    for (unsigned b = 0; b < 256; ++b) {
        uint32_t& next = byte_next_[b];
        if (next == NONE)
            next = 0;
        else
            queue.push_back(next);
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t state = queue[head];
        output_[state] = output_[state] | output_[fail[state]];
        for (unsigned b = 0; b < 256; ++b) {
            uint32_t& next = byte_next_[(static_cast<size_t>(state) << 8) | b];
            const uint32_t via_fail = byte_next_[(static_cast<size_t>(fail[state]) << 8) | b];
            if (next == NONE) {
                next = via_fail;
            } else {
                fail[next] = via_fail;
                queue.push_back(next);
            }
        }
    }
    if (has_empty_) output_[0] = 1;

    if (states > MAX_CODE_STATES) return;
    // Each code's expansion as the automaton reads it.
    std::array<std::string, 256> reads;
    for (unsigned code = 0; code < 256; ++code)
        for (const char c : definitions[code]) {
            unsigned char byte = static_cast<unsigned char>(c);
            if (ignore_case_) byte = fold_case(byte);
            if (word_borders)
                append_for_words(reads[code], byte);
            else
                reads[code].push_back(static_cast<char>(byte));
        }
    code_next_.resize(states << 8);
    for (size_t state = 0; state < states; ++state)
        for (unsigned code = 0; code < 256; ++code) {
            uint32_t s = static_cast<uint32_t>(state);
            bool found = has_empty_;
            for (const char c : reads[code]) {
                s = step(s, static_cast<unsigned char>(c));
                found = found || output_[s];
            }
            code_next_[(state << 8) | code] = s | (found ? FOUND : 0);
        }
}

bool fixed_automaton::text_holds_match(std::string_view text) const {
    if (has_empty_) return true;
    if (byte_next_.empty()) {
        size_t start = 0, length = 0;
        return find_match(text, 0, false, start, length);
    }
    uint32_t state = 0;
    for (const char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (ignore_case_) byte = fold_case(byte);
        state = step(state, byte);
        if (output_[state]) return true;
    }
    return false;
}

void fixed_automaton::lengths_at(std::string_view text, size_t at,
                                 std::vector<size_t>& lengths) const {
    lengths.clear();
    if (has_empty_) lengths.push_back(0);
    if (byte_next_.empty()) {
        for (const std::string& pattern : patterns_) {
            if (pattern.empty() || pattern.size() > text.size() - at) continue;
            bool same = true;
            for (size_t i = 0; i < pattern.size() && same; ++i) {
                unsigned char byte = static_cast<unsigned char>(text[at + i]);
                if (ignore_case_) byte = fold_case(byte);
                same = byte == static_cast<unsigned char>(pattern[i]);
            }
            if (same) lengths.push_back(pattern.size());
        }
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        return;
    }
    // Down the trie alone: an edge that adds one to the depth is the trie's own.
    uint32_t state = 0;
    for (size_t i = at; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (ignore_case_) byte = fold_case(byte);
        const uint32_t next = step(state, byte);
        if (depth_[next] != depth_[state] + 1) break;
        state = next;
        if (ends_here_[state]) lengths.push_back(i + 1 - at);
    }
}

bool fixed_automaton::find_match(std::string_view text, size_t from, bool whole_words,
                                 size_t& start, size_t& length) const {
    std::vector<size_t> lengths;
    const auto bounded = [&](size_t s, size_t n) {
        return (s == 0 || !is_word_byte(static_cast<unsigned char>(text[s - 1]))) &&
               (s + n == text.size() || !is_word_byte(static_cast<unsigned char>(text[s + n])));
    };
    size_t at = from;
    while (at <= text.size()) {
        // The automaton finds where the first match ends; the leftmost start is at most the
        // longest pattern before that.
        size_t first = at;
        if (!byte_next_.empty() && !has_empty_) {
            uint32_t state = 0;
            size_t end = at;
            for (; end < text.size(); ++end) {
                unsigned char byte = static_cast<unsigned char>(text[end]);
                if (ignore_case_) byte = fold_case(byte);
                state = step(state, byte);
                if (output_[state]) break;
            }
            if (end == text.size()) return false;
            first = end + 1 >= at + longest_ ? end + 1 - longest_ : at;
        }
        for (size_t s = first; s <= text.size(); ++s) {
            lengths_at(text, s, lengths);
            for (size_t i = lengths.size(); i-- > 0;) {
                if (whole_words && !bounded(s, lengths[i])) continue;
                start = s;
                length = lengths[i];
                return true;
            }
            // Past the first match's end the automaton is quicker again.
            if (!byte_next_.empty() && !has_empty_ && !lengths.empty()) {
                at = s + 1;
                break;
            }
            if (s == text.size()) return false;
        }
        if (byte_next_.empty() || has_empty_) return false;
    }
    return false;
}

bool fixed_automaton::equals_pattern(std::string_view text) const {
    std::vector<size_t> lengths;
    lengths_at(text, 0, lengths);
    return !lengths.empty() && lengths.back() == text.size();
}

}  // namespace lumq
