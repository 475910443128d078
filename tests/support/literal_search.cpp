// literal_search: the search of a text by expanding it first and matching line by line.
#include "support/literal_search.h"

namespace lumq {

namespace {

// Only the ASCII letters are folded, 'A' (65) becoming 'a' (97); a byte above 127 stays as it is,
// whatever the locale.
unsigned char folded(char c, bool ignore_case) {
    const auto byte = static_cast<unsigned char>(c);
    return ignore_case && byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
}

// Bytes above 127 are not word bytes, so an accented letter ends a word here.
bool word_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}

// `at` must not exceed the line's length, or the unsigned subtraction wraps and the loop reads
// past the line.
bool same_at(const std::string& line, size_t at, const std::string& pattern, bool ignore_case) {
    if (pattern.size() > line.size() - at) return false;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (folded(line[at + i], ignore_case) != folded(pattern[i], ignore_case)) return false;
    return true;
}

bool line_holds(const std::string& line, const std::vector<std::string>& patterns,
                const literal_search_options& options) {
    for (const std::string& pattern : patterns) {
        if (options.whole_lines) {
            if (pattern.size() == line.size() && same_at(line, 0, pattern, options.ignore_case))
                return true;
            continue;
        }
        // Adding on the left keeps a pattern longer than the line from wrapping; `<=` lets an
        // empty pattern match even an empty line.
        for (size_t at = 0; at + pattern.size() <= line.size(); ++at) {
            if (!same_at(line, at, pattern, options.ignore_case)) continue;
            if (!options.whole_words) return true;
            const size_t end = at + pattern.size();
            // A match inside a longer word does not end the search: "cat" in "concat cat" is
            // refused at 3, after 'n', and accepted at 7.
            if ((at == 0 || !word_byte(line[at - 1])) &&
                (end == line.size() || !word_byte(line[end])))
                return true;
        }
    }
    return false;
}

}  // namespace

std::vector<literal_line> literal_search(const std::string& text,
                                         const std::vector<std::string>& patterns,
                                         const literal_search_options& options) {
    std::vector<std::string> pieces;
    for (const std::string& pattern : patterns) {
        size_t start = 0;
        // Lines never contain a line feed, so a pattern must be split to match at all; "a\n" gives
        // "a" and an empty piece.
        for (size_t nl; (nl = pattern.find('\n', start)) != std::string::npos; start = nl + 1)
            pieces.push_back(pattern.substr(start, nl - start));
        pieces.push_back(pattern.substr(start));
    }
    std::vector<literal_line> selected;
    uint64_t number = 1;
    // A final line feed opens no further line: "a\n\nb" has lines at offsets 0, 2 and 3. Lines
    // left out are numbered too.
    for (size_t start = 0; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line_holds(line, pieces, options) != options.invert)
            selected.push_back({line, number, start});
        start = end + 1;
    }
    return selected;
}

}  // namespace lumq
