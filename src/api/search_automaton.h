// search_automaton: a set of fixed strings as one automaton, over plain bytes and over codes.
//
// The byte automaton is Aho-Corasick made complete (a next state for every state and byte). A
// code's transition is the state its whole expansion leads to, and whether a pattern ends
// anywhere inside it, so a compressed line is searched one code at a time and never expanded.
//
// Whole words are an automaton of their own over the same codes: a line feed, which no line
// holds, stands for a word border. Each byte outside words reads as a border, the byte, a
// border; a line's ends read as borders; each pattern p becomes border, p read so, border. Such
// a pattern then occurs exactly where p occurs with no word byte on either side, and a code's
// expansion still reads as one step.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumq {

// The C locale's case fold, which is all grep -i does under LC_ALL=C.
inline unsigned char fold_case(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}
// A letter, digit or underscore: what -w counts as part of a word.
inline bool is_word_byte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || byte == '_';
}

class fixed_automaton {
public:
    // The automaton over codes is made only for at most this many states: past it the tables
    // would outgrow the memory a search may take, and lines are matched once expanded.
    static constexpr size_t MAX_CODE_STATES = 1 << 14;

    // `definitions`: what each byte value stands for (one byte for a plain slot). With
    // `word_borders`, the automaton is the one for whole words above: only its code steps
    // (codes_hold_match, code_holds_match, border_state) are to be used.
    fixed_automaton(const std::vector<std::string>& patterns, bool ignore_case,
                    const std::array<std::string, 256>& definitions, bool word_borders = false);

    bool has_empty_pattern() const { return has_empty_; }
    bool has_code_table() const { return !code_next_.empty(); }
    bool ignore_case() const { return ignore_case_; }
    size_t longest_pattern() const { return longest_; }
    const std::vector<std::string>& patterns() const { return patterns_; }

    // Whether the compressed bytes [begin, end) (no line feed among them) stand for a text that
    // holds a pattern. Requires has_code_table().
    bool codes_hold_match(const unsigned char* begin, const unsigned char* end) const {
        return codes_hold_match(0, begin, end, false);
    }
    // The same from state `state` (0, or border_state()), and with `border_after` a word
    // border read after the last code.
    bool codes_hold_match(uint32_t state, const unsigned char* begin, const unsigned char* end,
                          bool border_after) const {
        for (const unsigned char* p = begin; p != end; ++p) {
            state = code_next_[(static_cast<size_t>(state) << 8) | *p];
            if (state & FOUND) return true;
        }
        return border_after && output_[step(state, BORDER)];
    }
    // The state after a word border alone: at a line's start, or after a byte outside words.
    uint32_t border_state() const { return step(0, BORDER); }

    // Whether the compressed bytes [begin, end), a whole line, stand for exactly one of the
    // patterns; `lengths` gives each code's expansion length. Requires has_code_table().
    bool codes_equal_pattern(const unsigned char* begin, const unsigned char* end,
                             const std::array<uint32_t, 256>& lengths) const {
        // The text read so far is a path of the trie exactly while the state is as deep as the
        // text is long; once it is not, no pattern can be the whole line.
        uint32_t state = 0;
        size_t length = 0;
        for (const unsigned char* p = begin; p != end; ++p) {
            state = code_next_[(static_cast<size_t>(state) << 8) | *p] & ~FOUND;
            length += lengths[*p];
            if (depth_[state] != length) return false;
        }
        return ends_here_[state] != 0;
    }

    // Whether code `code`'s expansion alone holds a pattern. Requires has_code_table().
    bool code_holds_match(unsigned char code) const { return (code_next_[code] & FOUND) != 0; }

    // Whether the plain text holds a pattern.
    bool text_holds_match(std::string_view text) const;

    // The leftmost match at or after `from` in `text` (plain bytes, not folded), the longest of
    // those that start there: its start and length. With `whole_words`, only matches with no
    // word byte on either side count, and at each start the longest such one is taken. False
    // when there is none. An empty pattern gives an empty match at `from`.
    bool find_match(std::string_view text, size_t from, bool whole_words, size_t& start,
                    size_t& length) const;

    // Whether the whole of `text` is one of the patterns.
    bool equals_pattern(std::string_view text) const;

private:
    static constexpr uint32_t FOUND = 1u << 31;
    static constexpr unsigned char BORDER = '\n';

    uint32_t step(uint32_t state, unsigned char byte) const {
        return byte_next_[(static_cast<size_t>(state) << 8) | byte];
    }
    // Lengths of the patterns that start at `at` in `text`, longest last.
    void lengths_at(std::string_view text, size_t at, std::vector<size_t>& lengths) const;

    std::vector<std::string> patterns_;  // folded when ignore_case
    bool ignore_case_;
    bool has_empty_ = false;
    size_t longest_ = 0;
    std::vector<uint32_t> byte_next_;  // state << 8 | byte
    std::vector<uint32_t> depth_;      // a state's distance from the root in the trie
    std::vector<uint8_t> ends_here_;   // a pattern is exactly this state's trie path
    std::vector<uint8_t> output_;      // a pattern ends here, this path or a suffix of it
    std::vector<uint32_t> code_next_;  // state << 8 | code, FOUND set where a pattern ended
};

}  // namespace lumq
