// compress_file: one file from its name to its compressed file beside it.
#pragma once
#include <string>

#include "engine_state.h"

namespace lumq {

// The compressed file's name: the last three bytes of the base name become "lmq". Fatal with
// "input file name too short" when the base name has fewer than three bytes.
std::string output_name_for(const std::string& input_name);

// Prints the "processing" line, then loads, prepares and compresses the file and writes its
// compressed file, which appears only once it is complete.
void compress_file(const char* name, engine_state& engine, const run_context& run);

}  // namespace lumq
