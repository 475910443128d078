// driver: the command line, the file loop and the per-file pipelines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "compression_engine.h"
#include "counters.h"
#include "fatal.h"
#include "settings.h"
#include "text_buffer.h"

// The option scanner's state; scanning never reorders the argument vector.
struct option_scanner {
    int optind = 1;   // word being scanned; afterwards the first file argument
    int optpos = 1;   // next option character inside word optind
    int opterr = 1;   // diagnostics are written while non-zero
    int optopt = 0;   // the option character last examined
    const char* optarg = nullptr;
};

// Returns the next option character, '?' for an illegal option or a missing argument, -1 when
// the options are over. Diagnostics go straight to descriptor 2.
int getopt(option_scanner& scanner, int argc, char* const argv[], const char* optstring);

struct command_line {
    settings options;
    bool decompress_mode = false;
    bool timing = false;
    int first_file = 1;
};

// Scans the options as the command does, printing the -l reset messages; an error is fatal
// with "error in option parsing".
command_line scan_command_line(int argc, char* const argv[]);

// Reads an -l argument: leading white space, a sign, digits; saturates outside 32 bits.
int32_t parse_line_limit(const char* text);

// The compressed file's name: the last three bytes of the base name become "lmq". Fatal with
// "input file name too short" when the base name has fewer than three bytes.
std::string output_name_for(const std::string& input_name);

// Reads the whole input through text mode into `text` (and through the layout filter when
// options.filter): sets original_size and length. `size_hint` sizes the first block.
void load_text(int fd, text_buffer& text, const settings& options, int64_t size_hint);
void load_text_from_memory(std::string_view input, text_buffer& text, const settings& options);

// Runs preparation and compression on a loaded text; returns the number of steps run.
int32_t compress_loaded_text(text_buffer& text, const settings& options, counters& totals,
                             engine_state& engine, cycle_guard& guard);

void compress_file(const char* name, const settings& options, counters& totals,
                   engine_state& engine, cycle_guard& guard);
void decompress_file(const char* name);

// The whole command: returns the exit status, or throws lumq_failure.
int run_lumq(int argc, char* argv[]);
// Prints the failure as the command reports it and returns the exit status, 255.
int report_failure(const lumq_failure& failure);
