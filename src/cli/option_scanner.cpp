// option_scanner: the command's own option scan, and the options it scans into settings.
#include "option_scanner.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "fatal.h"
#include "long_options.h"

namespace lumq {

namespace {

// Turns the argument vector into a command_line. For each step scan_command_line offers the
// current word to take_long_option and, if that declines, lets next_option take one letter; both
// advance the same option_scanner, so optind and optpos must be left at the next unread character.
// The scan ends at the first word that is no option or just after "--", and optind then names the
// first file.
void write_diagnostic(const char* program, const char* message, unsigned char option) {
    // Whatever went to standard output first stays first in a log that takes both streams.
    std::fflush(stdout);
    const char tail[2] = {static_cast<char>(option), '\n'};
    if (program != nullptr && ::write(2, program, std::strlen(program)) < 0) return;
    if (::write(2, message, std::strlen(message)) < 0) return;
    if (::write(2, tail, 2) < 0) return;
}

}  // namespace

int next_option(option_scanner& s, int argc, char* const argv[], const char* optstring) {
    if (s.optpos == 1) {
        // A lone "-" counts as a file name, not an option.
        if (s.optind >= argc || argv[s.optind][0] != '-' || argv[s.optind][1] == '\0') return -1;
        if (std::strcmp(argv[s.optind], "--") == 0) {
            ++s.optind;
            return -1;
        }
    }
    const char* word = argv[s.optind];
    const auto c = static_cast<unsigned char>(word[s.optpos]);
    s.optopt = c;
    // A colon in optstring marks an option that takes an argument, so it must not match as an
    // option itself.
    const char* found = c == ':' ? nullptr : std::strchr(optstring, c);
    if (found == nullptr || c == '\0') {
        if (s.opterr) write_diagnostic(argv[0], ": illegal option -- ", c);
        // Steps over the illegal letter, so another call would go on with the rest of the word.
        if (word[++s.optpos] == '\0') {
            ++s.optind;
            s.optpos = 1;
        }
        return '?';
    }
    if (found[1] == ':') {
        // "-l80" takes the rest of the word as the argument, "-l 80" the whole next word, even one
        // that begins with a dash.
        if (word[s.optpos + 1] != '\0') {
            s.optarg = word + s.optpos + 1;
            ++s.optind;
        } else if (++s.optind >= argc) {
            if (s.opterr) write_diagnostic(argv[0], ": option requires an argument -- ", c);
            s.optpos = 1;
            return '?';
        } else {
            s.optarg = argv[s.optind++];
        }
        s.optpos = 1;
        return c;
    }
    // With "-cd" the first call returns c and leaves optpos at 2; the second returns d and moves
    // on to the next word.
    if (word[++s.optpos] == '\0') {
        s.optpos = 1;
        ++s.optind;
    }
    s.optarg = nullptr;
    return c;
}

// Text without digits gives 0, and whatever follows the digits is ignored: "80x" gives 80.
int32_t parse_line_limit(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Capped after every digit, so the 64-bit value cannot overflow however long the text. The
        // cap is 2147483648, one above INT32_MAX, so that the lowest 32-bit value can still be
        // reached by negation.
        value = value * 10 + (*text - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    // Comes after the sign is applied, as only a positive value can still be out of range here.
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

line_limit_choice choose_line_limit(const char* text) {
    const int32_t value = parse_line_limit(text);
    if (value < MIN_LINE_LIMIT) return {MIN_LINE_LIMIT, "line limit too small: reset"};
    if (value > MAX_LINE_LIMIT) return {MAX_LINE_LIMIT, "line limit too large: reset"};
    return {value, nullptr};
}

command_line scan_command_line(int argc, char* const argv[]) {
    command_line result;
    option_scanner scanner;
    for (;;) {
        // Has to come before next_option, which would read "--list" as a cluster starting with an
        // illegal '-'.
        if (take_long_option(scanner, argc, argv, result)) continue;
        const int c = next_option(scanner, argc, argv, "cdl:nqrt");
        if (c == -1) break;
        switch (c) {
        case 'c': result.options.check = true; break;
        case 'd': result.decompress_mode = true; break;
        case 'n': result.options.filter = false; break;
        case 'q': result.options.quiet = true; break;
        case 'r': result.options.resubstitute = true; break;
        case 't': result.timing = true; break;
        case 'l': {
            const line_limit_choice limit = choose_line_limit(scanner.optarg);
            if (limit.reset_message != nullptr) std::printf("%s\n", limit.reset_message);
            result.options.line_limit = limit.value;
            break;
        }
        // Reached for '?', whose diagnostic next_option has already written.
        default: fatal(LUMQ_ERROR_OPTION_PARSING);
        }
    }
    result.first_file = scanner.optind;
    return result;
}

}  // namespace lumq
