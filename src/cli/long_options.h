// long_options: the command's words of the form --name, beside its one-letter options.
#pragma once
#include <cstdint>

#include "option_scanner.h"

namespace lumq {

// Where the scanner stands at the start of a word that is a long option this command knows,
// acts on it, moves the scanner past it and returns true; else returns false and leaves the
// word to the one-letter scan, for which every word beginning with "--" but "--" itself is an
// illegal option, as it always was:
//   --list         list each compressed file's sizes, lines and codes (no expansion)
//   --lines=RANGE  (or --lines RANGE) print lines A-B, A- (to the end) or A of each file;
//                  lines count from 1; implies -d
// A range that is not of these forms (or starts at line 0) is written to descriptor 2 and is
// fatal "error in option parsing".
bool take_long_option(option_scanner& scanner, int argc, char* const argv[], command_line& line);

// Reads a range of lines as --lines takes it; false when it is not one.
bool parse_line_range(const char* text, uint64_t& first, uint64_t& last);

}  // namespace lumq
