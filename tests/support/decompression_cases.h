// decompression_cases: the one table of compressed files and what the decompressor makes of
// each, read by the reader's unit test, the command's test and the expansion fuzzer's seeds.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace lumq {

struct decompression_case {
    std::string name;          // lower_snake_case: also the seed's file name in fuzz/expand/seeds
    std::string file;          // the bytes of the compressed file
    std::string output = "";   // what is written, also before a failure
    std::string failure = "";  // the failure's message, empty when decompression succeeds
    bool not_compressed = false;  // the failure is the "not a compressed file" ending
};

// GoogleTest shows a row by its name, not by its bytes.
inline void PrintTo(const decompression_case& c, std::ostream* out) { *out << c.name; }

const std::vector<decompression_case>& decompression_cases();

// A header in which the listed slots have these definitions and every other slot is plain.
std::string header_with(const std::vector<std::pair<int, std::string>>& definitions);

}  // namespace lumq
