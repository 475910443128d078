// search_check: the library's search of a compressed text against the model that expands first.
//
// Input: a byte of flags (-i, -w, -x, -v, and the vector level in bits 4 and 5), a byte of
// pattern count, each pattern as a length byte (up to 15) and its bytes, then the text.
#include "support/search_check.h"

#include <vector>

#include "lumq/lumq.hpp"
#include "support/forced_vector_level.h"
#include "support/literal_search.h"

namespace lumq {

std::string check_search(const uint8_t* data, size_t size) {
    if (size < 2) return "";
    const uint8_t flags = data[0];
    const size_t count = 1 + data[1] % 4;
    size_t at = 2;
    std::vector<std::string> patterns;
    for (size_t i = 0; i < count && at < size; ++i) {
        const size_t length = std::min<size_t>(data[at] % 16, size - at - 1);
        ++at;
        patterns.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    std::string text;
    for (; at < size; ++at)
        if (data[at] != 0) text.push_back(static_cast<char>(data[at]));
    settings options;
    options.filter = false;
    options.quiet = true;
    const std::string compressed = compress(text, options);
    const std::string expanded = expand(compressed);

    literal_search_options model;
    model.ignore_case = flags & 1;
    model.whole_words = flags & 2;
    model.whole_lines = flags & 4;
    model.invert = flags & 8;
    search_options wanted;
    wanted.ignore_case = model.ignore_case;
    wanted.whole_words = model.whole_words;
    wanted.whole_lines = model.whole_lines;
    wanted.invert = model.invert;
    const vector_level& level = EVERY_VECTOR_LEVEL[((flags >> 4) & 3) % 3];
    const forced_vector_level forced(offered(level) ? level : PLAIN_LEVEL);
    std::vector<literal_line> got;
    search(compressed, patterns, wanted, [&](const search_line& line) {
        got.push_back({std::string(line.text), line.number, line.offset});
        return false;
    });
    const std::vector<literal_line> want = literal_search(expanded, patterns, model);
    if (got == want) return "";
    std::string report = "search gave " + std::to_string(got.size()) + " lines, the model " +
                         std::to_string(want.size());
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (!(got[i] == want[i])) {
            report += "; first difference at line " + std::to_string(want[i].number) + " vs " +
                      std::to_string(got[i].number);
            break;
        }
    return report;
}

}  // namespace lumq
