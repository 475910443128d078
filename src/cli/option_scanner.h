// option_scanner: the command's own option scan, and the command line it yields.
#pragma once
#include <cstdint>

#include "lumq/lumq.hpp"

namespace lumq {

// The option scanner's state; scanning never reorders the argument vector.
struct option_scanner {
    int optind = 1;  // word being scanned; afterwards the first file argument
    int optpos = 1;  // next option character inside word optind
    int opterr = 1;  // diagnostics are written while non-zero
    int optopt = 0;  // the option character last examined
    const char* optarg = nullptr;
};

// Returns the next option character, '?' for an illegal option or a missing argument, -1 when
// the options are over. Diagnostics go straight to descriptor 2.
int next_option(option_scanner& scanner, int argc, char* const argv[], const char* optstring);

struct command_line {
    settings options;
    bool decompress_mode = false;
    bool timing = false;
    int first_file = 1;
    // The long options (see long_options.h).
    bool list_mode = false;   // --list
    bool line_range = false;  // --lines=A-B: lines first_line .. last_line, from 1, inclusive
    uint64_t first_line = 1;
    uint64_t last_line = UINT64_MAX;
};

// Scans the options as the command does, printing the -l reset messages; an error is fatal
// with "error in option parsing".
command_line scan_command_line(int argc, char* const argv[]);

// Reads an -l argument: leading white space, a sign, digits; saturates outside 32 bits.
int32_t parse_line_limit(const char* text);

// The -l rule: the argument's value kept within MIN..MAX_LINE_LIMIT. `reset_message` is the
// line the command prints when the value had to be moved, else nullptr.
struct line_limit_choice {
    int32_t value;
    const char* reset_message;
};
line_limit_choice choose_line_limit(const char* text);

}  // namespace lumq
