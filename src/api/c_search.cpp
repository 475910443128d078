// c_search: lumq_search, the C face of lumq::search, its failures turned into codes.
#include <new>
#include <string>
#include <vector>

#include "c_guard.h"
#include "failure_codes.h"
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"

extern "C" {

// Arguments are checked first, then the patterns are copied into strings, the flag bits become
// search_options, and lumq::search runs with a lambda that counts each line and passes it to the
// caller's callback. The count is written out as lines are delivered, so a search that fails
// midway still leaves the number delivered so far, and a refused argument leaves 0.
lumq_error lumq_search(const char* input, size_t input_size, const char* const* patterns,
                       const size_t* pattern_lengths, size_t pattern_count, unsigned flags,
                       lumq_search_fn callback, void* context, uint64_t* selected_count) {
    if (selected_count != nullptr) *selected_count = 0;
    constexpr unsigned KNOWN = LUMQ_SEARCH_IGNORE_CASE | LUMQ_SEARCH_WHOLE_WORDS |
                               LUMQ_SEARCH_WHOLE_LINES | LUMQ_SEARCH_INVERT;
    // An unknown flag bit is refused rather than ignored. A null pointer passes only where its
    // size or count is 0.
    if ((flags & ~KNOWN) != 0 || callback == nullptr || (input == nullptr && input_size > 0) ||
        (pattern_count > 0 && (patterns == nullptr || pattern_lengths == nullptr)))
        return LUMQ_ERROR_INVALID_ARGUMENT;
    uint64_t delivered = 0;
    try {
        std::vector<std::string> wanted;
        for (size_t i = 0; i < pattern_count; ++i) {
            if (patterns[i] == nullptr && pattern_lengths[i] > 0)
                return LUMQ_ERROR_INVALID_ARGUMENT;
            // A zero length never touches the pointer, so a null pattern of length 0 counts as the
            // empty pattern.
            wanted.emplace_back(pattern_lengths[i] == 0
                                    ? std::string()
                                    : std::string(patterns[i], pattern_lengths[i]));
        }
        lumq::search_options options;
        options.ignore_case = (flags & LUMQ_SEARCH_IGNORE_CASE) != 0;
        options.whole_words = (flags & LUMQ_SEARCH_WHOLE_WORDS) != 0;
        options.whole_lines = (flags & LUMQ_SEARCH_WHOLE_LINES) != 0;
        options.invert = (flags & LUMQ_SEARCH_INVERT) != 0;
        const std::string_view compressed =
            input_size == 0 ? std::string_view() : std::string_view(input, input_size);
        lumq::search(compressed, wanted, options, [&](const lumq::search_line& line) {
            // Raised before the callback runs, so the line being handed over is already counted.
            ++delivered;
            if (selected_count != nullptr) *selected_count = delivered;
            return callback(line.text.data(), line.text.size(), line.number, line.offset,
                            context) != 0;
        });
        return LUMQ_OK;
    } catch (...) {
        // No exception may leave a function called from C, so even a failed pattern copy ends as a
        // code.
        return lumq::code_of_current_exception();
    }
}

}  // extern "C"
