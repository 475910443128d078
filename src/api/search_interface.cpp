// search_interface: lumq::search, the library's search of a compressed text.
#include <string>
#include <vector>

#include "fatal.h"
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"
#include "search_lines.h"
#include "search_source.h"

namespace lumq {

// Opens the compressed text, builds a finder from it and the patterns, and passes selected lines
// to on_line until it returns true or none remain; the result counts those calls, the stopping one
// included.
uint64_t search(std::string_view compressed, const std::vector<std::string>& patterns,
                const search_options& options,
                const std::function<bool(const search_line&)>& on_line) {
    search_source source;
    open_search_source(compressed, source);
    match_options matching;
    matching.ignore_case = options.ignore_case;
    matching.whole_words = options.whole_words;
    matching.whole_lines = options.whole_lines;
    // The constructor reads the source's definitions and samples its bytes, so the source must be
    // opened first.
    const fixed_line_finder finder(source, patterns, matching);
    const uint64_t selected =
        walk_selected_lines(source, finder, options.invert,
                            [&](std::string_view line, uint64_t number, uint64_t offset) {
                                search_line found;
                                // `line` views one buffer that the walk refills for the next line.
                                found.text = line;
                                found.number = number;
                                found.offset = offset;
                                return on_line(found);
                            });
    // Tested only after the walk, so on_line may already have received lines.
    if (source.damaged) fatal(LUMQ_ERROR_CORRUPT);
    return selected;
}

}  // namespace lumq
