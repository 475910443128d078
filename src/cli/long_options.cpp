// long_options: --list and --lines, taken before the one-letter scan looks at a word.
#include "long_options.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fatal.h"

namespace lumq {

namespace {

// Decimal digits, at least one, saturating where they pass 64 bits.
const char* read_number(const char* text, uint64_t& value) {
    // Without a digit the result is null and value is left alone; otherwise it points at the first
    // character after the digits, for the caller to judge.
    if (*text < '0' || *text > '9') return nullptr;
    value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const auto digit = static_cast<uint64_t>(*text - '0');
        // Tested before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still
        // gives exactly UINT64_MAX, while a 6 saturates. Once there, further digits keep it there.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return text;
}

[[noreturn]] void refuse(const char* program, const char* message, const char* word) {
    std::fflush(stdout);
    const char* const parts[] = {program, message, word, "\n"};
    for (const char* part : parts)
        if (part != nullptr && ::write(2, part, std::strlen(part)) < 0) break;
    fatal(LUMQ_ERROR_OPTION_PARSING);
}

}  // namespace

bool parse_line_range(const char* text, uint64_t& first, uint64_t& last) {
    const char* at = read_number(text, first);
    // Lines count from 1, and print_file_lines subtracts 1 from this value.
    if (at == nullptr || first == 0) return false;
    if (*at == '\0') {
        last = first;
        return true;
    }
    if (*at++ != '-') return false;
    if (*at == '\0') {
        last = UINT64_MAX;
        return true;
    }
    at = read_number(at, last);
    // Trailing characters refuse the whole range: "3-7" passes, "3-7x" does not.
    if (at == nullptr || *at != '\0') return false;
    // As sed takes 'A,Bp' with B before A: line A alone.
    if (last < first) last = first;
    return true;
}

bool take_long_option(option_scanner& scanner, int argc, char* const argv[], command_line& line) {
    // Inside a cluster such as -cd optpos is past 1, and the rest of that word belongs to
    // next_option.
    if (scanner.optpos != 1 || scanner.optind >= argc) return false;
    const char* const word = argv[scanner.optind];
    if (std::strcmp(word, "--list") == 0) {
        line.list_mode = true;
        ++scanner.optind;
        return true;
    }
    const char* range = nullptr;
    // An empty range after the equals sign gets through here and is refused by parse_line_range.
    if (std::strncmp(word, "--lines=", 8) == 0) {
        range = word + 8;
        ++scanner.optind;
    } else if (std::strcmp(word, "--lines") == 0) {
        if (scanner.optind + 1 >= argc)
            refuse(argv[0], ": option requires an argument -- ", "lines");
        range = argv[scanner.optind + 1];
        scanner.optind += 2;
    } else {
        return false;
    }
    if (!parse_line_range(range, line.first_line, line.last_line))
        refuse(argv[0], ": invalid line range -- ", range);
    line.line_range = true;
    line.decompress_mode = true;
    return true;
}

}  // namespace lumq
