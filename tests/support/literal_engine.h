// literal_engine: a plain, slow transcription of the pair-coding rules, kept as the reference
// the fast engine must match byte for byte.
#pragma once
#include <cstdint>
#include <string>

#include "lumq/lumq.hpp"

namespace lumq {

namespace literal {

struct outcome {
    std::string printed;     // from the first "empty character slots" line to the summary
    std::string compressed;  // the compressed file
};

// Compresses an already prepared text. `original_size` is what the reduction percentage uses.
outcome compress(const std::string& prepared, int32_t original_size, const settings& options,
                 counters& totals);

// Replaces as the rules say: the rest of the text moves once per replacement, and each
// search resumes at the replacement itself.
int32_t replace_all(std::string& text, const std::string& search, const std::string& replacement);

// Replaces the pair left to right, without overlaps, byte after byte into a new string.
void replace_pair(std::string& text, unsigned char code, unsigned char first, unsigned char second);

}  // namespace literal

}  // namespace lumq
