// grep_options: lumqgrep's command line, read as grep reads its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumq {

enum class pattern_syntax { basic, extended, fixed };
enum class listing { none, matching, not_matching };

struct grep_options {
    pattern_syntax syntax = pattern_syntax::basic;
    std::vector<std::string> patterns;  // each may still hold line feeds
    bool have_patterns = false;         // -e or -f was given
    bool ignore_case = false;
    bool whole_words = false;
    bool whole_lines = false;
    bool invert = false;
    bool count = false;
    listing list = listing::none;
    bool quiet = false;
    bool no_messages = false;
    int64_t max_count = -1;  // -1: no limit
    bool line_numbers = false;
    bool byte_offsets = false;
    int with_file_names = -1;  // -1: as the number of files says; 0: -h; 1: -H
    std::string label = "(standard input)";
    bool only_matching = false;
    int64_t before = -1, after = -1;  // -1: not given
    bool color = false;
    bool recursive = false;
    std::vector<std::string> files;
};

// What reading the command line ended in.
enum class command_line_result { run, help, version, usage_error };

// Reads argv as grep does (options and file names in any order until "--", bundled short
// options, long options by any unique prefix). On a usage error the message has been written
// to standard error already; `status` is the exit status to end with.
command_line_result read_command_line(int argc, char** argv, grep_options& options, int& status);

// The help text for --help.
const char* grep_help_text();

}  // namespace lumq
