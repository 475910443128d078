// literal_search: the search of a text by expanding it first and matching line by line, the
// plain way the compressed search must agree with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumq {

struct literal_search_options {
    bool ignore_case = false;
    bool whole_words = false;
    bool whole_lines = false;
    bool invert = false;
};

struct literal_line {
    std::string text;  // without its line feed
    uint64_t number = 0;
    uint64_t offset = 0;
    bool operator==(const literal_line&) const = default;
};

// The lines of `text` that hold (with invert: do not hold) one of `patterns` (each split at its
// line feeds), found by trying every pattern at every position of every line.
std::vector<literal_line> literal_search(const std::string& text,
                                         const std::vector<std::string>& patterns,
                                         const literal_search_options& options);

}  // namespace lumq
