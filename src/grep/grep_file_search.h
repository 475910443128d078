// grep_file_search: one file's selected lines, context and counts written as grep writes them.
#pragma once
#include <cstdint>
#include <string>

#include "grep_options.h"
#include "grep_printer.h"
#include "search_lines.h"
#include "search_source.h"

namespace lumq {

// What a run keeps from file to file.
struct grep_run_state {
    bool output_used = false;  // something was written: a later group gets its separator
};

// Searches one opened source with `finder` and writes what grep writes for it under `options`
// (lines, or its count, or its name). `show_name`: prefix lines with `name`. Returns the
// number of lines selected (up to -m).
uint64_t search_file(const grep_options& options, const search_source& source,
                     const line_finder& finder, const std::string& name, bool show_name,
                     grep_printer& printer, grep_run_state& run);

}  // namespace lumq
