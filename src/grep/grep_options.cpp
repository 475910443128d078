// grep_options: lumqgrep's command line, read as grep reads its own.
#include "grep_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace lumq {

namespace {

// Turns an argument vector into a filled grep_options, or into the decision to show help, show the
// version or stop on a usage error. One pass over the words looks long options up in one table and
// short ones in another; both tables yield an option_id, and a single lambda applies that id with
// its value, so the two spellings cannot drift apart. Errors inside the pass print their message
// first and then throw usage_failure, which the reader catches itself. Choices that depend on the
// whole command line, such as the pattern operand, the context default and colour, are settled
// after the pass.
constexpr const char* USAGE_HINT =
    "Usage: lumqgrep [OPTION]... PATTERNS [FILE]...\n"
    "Try 'lumqgrep --help' for more information.\n";

// Names what an option does rather than how it is spelled: synonyms such as --quiet, --silent and
// -q share one id. The test for ambiguous prefixes compares these ids, so two spellings of one
// option must keep the same one.
enum option_id {
    OPT_F,
    OPT_G,
    OPT_E,
    OPT_e,
    OPT_f,
    OPT_i,
    OPT_w,
    OPT_x,
    OPT_v,
    OPT_c,
    OPT_l,
    OPT_L,
    OPT_q,
    OPT_s,
    OPT_m,
    OPT_n,
    OPT_b,
    OPT_H,
    OPT_h,
    OPT_LABEL,
    OPT_o,
    OPT_A,
    OPT_B,
    OPT_C,
    OPT_COLOR,
    OPT_r,
    OPT_HELP,
    OPT_VERSION,
    OPT_NO_IGNORE_CASE
};

// With `required`, the value comes after '=' or is the next word. With `optional`, only the '='
// form counts, so in "--color always" the word "always" is left as an operand.
enum class argument { none, required, optional };

struct long_option {
    const char* name;
    argument takes;
    option_id id;
};

// In grep's own order, so an ambiguous prefix lists the candidates as grep does.
constexpr long_option LONG_OPTIONS[] = {
    {"basic-regexp", argument::none, OPT_G},
    {"extended-regexp", argument::none, OPT_E},
    {"fixed-regexp", argument::none, OPT_F},
    {"fixed-strings", argument::none, OPT_F},
    {"after-context", argument::required, OPT_A},
    {"before-context", argument::required, OPT_B},
    {"byte-offset", argument::none, OPT_b},
    {"context", argument::required, OPT_C},
    {"color", argument::optional, OPT_COLOR},
    {"colour", argument::optional, OPT_COLOR},
    {"count", argument::none, OPT_c},
    {"file", argument::required, OPT_f},
    {"files-with-matches", argument::none, OPT_l},
    {"files-without-match", argument::none, OPT_L},
    {"help", argument::none, OPT_HELP},
    {"ignore-case", argument::none, OPT_i},
    {"no-ignore-case", argument::none, OPT_NO_IGNORE_CASE},
    {"label", argument::required, OPT_LABEL},
    {"line-number", argument::none, OPT_n},
    {"line-regexp", argument::none, OPT_x},
    {"max-count", argument::required, OPT_m},
    {"no-filename", argument::none, OPT_h},
    {"no-messages", argument::none, OPT_s},
    {"only-matching", argument::none, OPT_o},
    {"quiet", argument::none, OPT_q},
    {"recursive", argument::none, OPT_r},
    {"regexp", argument::required, OPT_e},
    {"invert-match", argument::none, OPT_v},
    {"silent", argument::none, OPT_q},
    {"version", argument::none, OPT_VERSION},
    {"with-filename", argument::none, OPT_H},
    {"word-regexp", argument::none, OPT_w},
};

// `takes_argument` has to agree with the long table's entry for the same id, since the two tables
// are not checked against each other. Letters must stay unique, because the lookup keeps the last
// entry that matches.
struct short_option {
    char letter;
    bool takes_argument;
    option_id id;
};

constexpr short_option SHORT_OPTIONS[] = {
    {'F', false, OPT_F}, {'G', false, OPT_G},       {'E', false, OPT_E}, {'e', true, OPT_e},
    {'f', true, OPT_f},  {'i', false, OPT_i},       {'y', false, OPT_i}, {'w', false, OPT_w},
    {'x', false, OPT_x}, {'v', false, OPT_v},       {'c', false, OPT_c}, {'l', false, OPT_l},
    {'L', false, OPT_L}, {'q', false, OPT_q},       {'s', false, OPT_s}, {'m', true, OPT_m},
    {'n', false, OPT_n}, {'b', false, OPT_b},       {'H', false, OPT_H}, {'h', false, OPT_h},
    {'o', false, OPT_o}, {'A', true, OPT_A},        {'B', true, OPT_B},  {'C', true, OPT_C},
    {'r', false, OPT_r}, {'V', false, OPT_VERSION},
};

// A usage error; most are followed by the usage hint.
struct usage_failure {
    // Cleared where the message stands alone: conflicting pattern kinds and bad numbers. The
    // message itself is already on stderr when this is thrown.
    bool hint = true;
};

// Writes to stderr whatever the options say; -s, even when it was read earlier on the command
// line, does not silence these messages.
void complain(const std::string& message) {
    std::fprintf(stderr, "lumqgrep: %s\n", message.c_str());
}

// A count as grep takes it: digits only, as large as they come (kept at INT64_MAX).
bool read_count(const std::string& text, int64_t& value) {
    // An empty text is refused before `value` is touched. A later bad character is refused after
    // `value` has been overwritten: "12x" returns false with 12 left in it, so callers must not
    // use it on failure.
    if (text.empty()) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        // The test comes before the multiplication so that nothing overflows. With
        // 922337203685477580 read so far, a next digit 7 still fits and gives exactly INT64_MAX,
        // while an 8 is held at INT64_MAX. Once there, further digits keep it there, but they are
        // still checked to be digits.
        if (value > (INT64_MAX - (c - '0')) / 10)
            value = INT64_MAX;
        else
            value = value * 10 + (c - '0');
    }
    return true;
}

// Adds the file's content to `patterns` as one entry with its inner line feeds kept, so "a\nb\n"
// becomes the single entry "a\nb". An empty file succeeds and adds nothing, whereas a file holding
// just a line feed adds one empty pattern. Returns false if the file can't be opened or the stream
// reports a read error.
bool read_file_patterns(const std::string& name, std::vector<std::string>& patterns) {
    std::string content;
    if (name == "-") {
        // Reading through the stream buffer takes the bytes as they are; formatted extraction
        // would drop white space, which is part of a pattern.
        content.assign(std::istreambuf_iterator<char>(std::cin.rdbuf()), {});
    } else {
        std::ifstream in(name, std::ios::binary);
        if (!in) return false;
        content.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) return false;
    }
    // Each line a pattern; the last line feed ends the last one rather than adding an empty one.
    if (!content.empty() && content.back() == '\n')
        content.pop_back();
    else if (content.empty())
        return true;
    patterns.push_back(content);
    return true;
}

}  // namespace

// Returns one string literal with static storage, so the caller must not free it. The pieces are
// joined with no separator, which is why each carries its own line feed.
const char* grep_help_text() {
    return "Usage: lumqgrep [OPTION]... PATTERNS [FILE]...\n"
           "Search for PATTERNS in each compressed FILE without expanding it.\n"
           "Prints what 'lumq -d FILE | LC_ALL=C grep -a OPTION... PATTERNS' prints.\n"
           "\n"
           "Pattern selection and interpretation:\n"
           "  -E, --extended-regexp     PATTERNS are extended regular expressions\n"
           "  -F, --fixed-strings       PATTERNS are strings\n"
           "  -G, --basic-regexp        PATTERNS are basic regular expressions\n"
           "  -e, --regexp=PATTERNS     use PATTERNS for matching\n"
           "  -f, --file=FILE           take PATTERNS from FILE\n"
           "  -i, --ignore-case         ignore case distinctions in patterns and data\n"
           "  -w, --word-regexp         match only whole words\n"
           "  -x, --line-regexp         match only whole lines\n"
           "\n"
           "Miscellaneous:\n"
           "  -s, --no-messages         suppress error messages\n"
           "  -v, --invert-match        select non-matching lines\n"
           "  -V, --version             display version information and exit\n"
           "      --help                display this help text and exit\n"
           "\n"
           "Output control:\n"
           "  -m, --max-count=NUM       stop after NUM selected lines\n"
           "  -b, --byte-offset         print the byte offset with output lines\n"
           "  -n, --line-number         print line number with output lines\n"
           "  -H, --with-filename       print file name with output lines\n"
           "  -h, --no-filename         suppress the file name prefix on output\n"
           "      --label=LABEL         use LABEL as the standard input file name prefix\n"
           "  -o, --only-matching       show only nonempty parts of lines that match\n"
           "  -q, --quiet, --silent     suppress all normal output\n"
           "  -r, --recursive           search the compressed files under each directory\n"
           "  -L, --files-without-match  print only names of FILEs with no selected lines\n"
           "  -l, --files-with-matches  print only names of FILEs with selected lines\n"
           "  -c, --count               print only a count of selected lines per FILE\n"
           "\n"
           "Context control:\n"
           "  -B, --before-context=NUM  print NUM lines of leading context\n"
           "  -A, --after-context=NUM   print NUM lines of trailing context\n"
           "  -C, --context=NUM         print NUM lines of output context\n"
           "      --color[=WHEN],\n"
           "      --colour[=WHEN]       use markers to highlight the matching strings;\n"
           "                            WHEN is 'always', 'never', or 'auto'\n"
           "\n"
           "When FILE is '-', read standard input.  With no FILE, read '.' if\n"
           "recursive, '-' otherwise.  With fewer than two FILEs, assume -h.\n"
           "Exit status is 0 if any line is selected, 1 otherwise;\n"
           "if any error occurs and -q is not given, the exit status is 2.\n";
}

// Expects a fresh `options`: patterns are appended to what is there, and a negative `after` or
// `before` means not given. `status` is 2 for a usage error and 0 for the other results. After a
// usage error `options` may be partly filled, as options are applied while they are read.
command_line_result read_command_line(int argc, char** argv, grep_options& options, int& status) {
    status = 2;
    std::vector<std::string> operands;
    // Kept aside until the pass is over, so the last --color wins and the terminal is looked at
    // only if the final choice is auto.
    int color_choice = 0;  // 0 never, 1 always, 2 auto
    bool show_help = false;
    bool syntax_given = false;
    // The value of -C, or -1 while none was given. It is held apart from `after` and `before` so
    // that -A and -B win over it in either order.
    int64_t context = -1;
    try {
        const auto apply = [&](option_id id, const std::string& value) {
            switch (id) {
            case OPT_F:
            case OPT_G:
            case OPT_E: {
                const pattern_syntax chosen = id == OPT_F   ? pattern_syntax::fixed
                                              : id == OPT_G ? pattern_syntax::basic
                                                            : pattern_syntax::extended;
                // Two different kinds of pattern on one command line are refused, as grep does.
                if (syntax_given && chosen != options.syntax) {
                    complain("conflicting matchers specified");
                    throw usage_failure{false};
                }
                syntax_given = true;
                options.syntax = chosen;
                break;
            }
            case OPT_e:
                options.patterns.push_back(value);
                options.have_patterns = true;
                break;
            case OPT_f:
                if (!read_file_patterns(value, options.patterns)) {
                    // The stream library does not promise to set errno, so ENOENT stands in when
                    // it is zero; otherwise the message would describe success.
                    complain(value + ": " + std::strerror(errno ? errno : ENOENT));
                    throw usage_failure{};
                }
                // Set even when the file held no pattern at all, so the first operand is still
                // taken as a file and not as the pattern.
                options.have_patterns = true;
                break;
            case OPT_i: options.ignore_case = true; break;
            case OPT_NO_IGNORE_CASE: options.ignore_case = false; break;
            case OPT_w: options.whole_words = true; break;
            case OPT_x: options.whole_lines = true; break;
            case OPT_v: options.invert = true; break;
            case OPT_c: options.count = true; break;
            case OPT_l: options.list = listing::matching; break;
            case OPT_L: options.list = listing::not_matching; break;
            case OPT_q: options.quiet = true; break;
            case OPT_s: options.no_messages = true; break;
            case OPT_m:
                if (!read_count(value, options.max_count)) {
                    complain("invalid max count");
                    throw usage_failure{false};
                }
                break;
            case OPT_n: options.line_numbers = true; break;
            case OPT_b: options.byte_offsets = true; break;
            case OPT_H: options.with_file_names = 1; break;
            case OPT_h: options.with_file_names = 0; break;
            case OPT_LABEL: options.label = value; break;
            case OPT_o: options.only_matching = true; break;
            case OPT_A:
            case OPT_B:
            case OPT_C: {
                int64_t lines = 0;
                if (!read_count(value, lines)) {
                    complain(value + ": invalid context length argument");
                    throw usage_failure{false};
                }
                // -C is the default of the other two, whichever order they come in.
                if (id == OPT_A) options.after = lines;
                if (id == OPT_B) options.before = lines;
                if (id == OPT_C) context = lines;
                break;
            }
            case OPT_COLOR:
                // An empty value is what a bare --color passes, and it means auto, unlike
                // "always", "yes" and "force".
                if (value.empty() || value == "always" || value == "yes" || value == "force")
                    color_choice = value.empty() ? 2 : 1;
                else if (value == "never" || value == "no" || value == "none")
                    color_choice = 0;
                else if (value == "auto" || value == "tty" || value == "if-tty")
                    color_choice = 2;
                else
                    show_help = true;
                break;
            case OPT_r: options.recursive = true; break;
            case OPT_HELP: show_help = true; break;
            // Nothing to store here: both callers raise `version` themselves before they call
            // this.
            case OPT_VERSION: break;
            }
        };
        bool version = false;
        // Declared outside the loop because the words after "--" are collected from where it
        // stopped.
        int i = 1;
        for (; i < argc; ++i) {
            // Options and operands may be mixed: a word that is no option is kept and the pass
            // goes on, so "foo file -n" still turns on line numbers.
            const std::string word = argv[i];
            if (word == "--") {
                ++i;
                break;
            }
            // The size test leaves a bare "--" to the branch above.
            if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
                // The name runs from after the dashes to the first '='; later ones belong to the
                // value. For "--label=a=b" `equals` is 7, so the name is the 5 characters "label"
                // and the value is "a=b".
                const size_t equals = word.find('=');
                const std::string name =
                    word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
                const long_option* found = nullptr;
                std::vector<const long_option*> candidates;
                for (const long_option& option : LONG_OPTIONS) {
                    // An exact name wins over prefixes: "--file" is taken although it also begins
                    // "files-with-matches". Candidates gathered before the exact hit are then
                    // ignored.
                    if (name == option.name) {
                        found = &option;
                        break;
                    }
                    if (std::strncmp(option.name, name.c_str(), name.size()) == 0)
                        candidates.push_back(&option);
                }
                if (found == nullptr) {
                    // Prefixes of one option under two names (color, colour) are not ambiguous.
                    bool one = !candidates.empty();
                    // "--col" fits color and colour, which share an id, so the first is used.
                    // "--files" fits two options with different ids and is refused as ambiguous.
                    for (const long_option* c : candidates)
                        if (c->id != candidates[0]->id) one = false;
                    if (one) found = candidates[0];
                }
                if (found == nullptr) {
                    if (candidates.empty()) {
                        complain("unrecognized option '" + word + "'");
                    } else {
                        std::string message =
                            "option '" + word.substr(0, equals) + "' is ambiguous; possibilities:";
                        for (const long_option* c : candidates)
                            message += std::string(" '--") + c->name + "'";
                        complain(message);
                    }
                    throw usage_failure{};
                }
                std::string value;
                if (equals != std::string::npos) {
                    if (found->takes == argument::none) {
                        complain(std::string("option '--") + found->name +
                                 "' doesn't allow an argument");
                        throw usage_failure{};
                    }
                    value = word.substr(equals + 1);
                } else if (found->takes == argument::required) {
                    if (i + 1 >= argc) {
                        complain(std::string("option '--") + found->name +
                                 "' requires an argument");
                        throw usage_failure{};
                    }
                    // The next word is taken whatever it looks like, so "--regexp -x" searches for
                    // "-x". Advancing `i` keeps the main loop from reading that word again as an
                    // option.
                    value = argv[++i];
                }
                if (found->id == OPT_VERSION) version = true;
                apply(found->id, value);
                continue;
            }
            // A lone "-" is too short to be an option and becomes an operand, which stands for
            // standard input when it is used as a file.
            if (word.size() > 1 && word[0] == '-') {
                // Letters may be bundled, up to the first one that takes a value. In "-nA2", n is
                // applied as a flag and A then gets "2"; in "-A2n", A gets "2n", which is refused
                // as a count.
                for (size_t at = 1; at < word.size(); ++at) {
                    const short_option* found = nullptr;
                    for (const short_option& option : SHORT_OPTIONS)
                        if (option.letter == word[at]) found = &option;
                    if (found == nullptr) {
                        complain(std::string("invalid option -- '") + word[at] + "'");
                        throw usage_failure{};
                    }
                    if (found->id == OPT_VERSION) version = true;
                    if (!found->takes_argument) {
                        apply(found->id, "");
                        continue;
                    }
                    std::string value;
                    if (at + 1 < word.size()) {
                        value = word.substr(at + 1);
                    } else if (i + 1 < argc) {
                        value = argv[++i];
                    } else {
                        complain(std::string("option requires an argument -- '") + word[at] + "'");
                        throw usage_failure{};
                    }
                    apply(found->id, value);
                    // The value used up the rest of this word or the whole next one, so no letters
                    // remain to be read here.
                    break;
                }
                continue;
            }
            operands.push_back(word);
        }
        for (; i < argc; ++i) operands.push_back(argv[i]);
        // Looked at only after the whole command line was read, so a bad option after --help is
        // still a usage error. Both answers come before the check for a pattern, since neither
        // needs one, and help wins if both were asked for.
        if (show_help) {
            status = 0;
            return command_line_result::help;
        }
        if (version) {
            status = 0;
            return command_line_result::version;
        }
    } catch (const usage_failure& failed) {
        if (failed.hint) std::fputs(USAGE_HINT, stderr);
        return command_line_result::usage_error;
    }
    // Without -e or -f the first operand is the pattern and the rest are files; with either of
    // them, all operands are files. Having neither a pattern option nor an operand is a usage
    // error, and `status` is still 2 at this point.
    if (!options.have_patterns) {
        if (operands.empty()) {
            std::fputs(USAGE_HINT, stderr);
            return command_line_result::usage_error;
        }
        options.patterns.push_back(operands.front());
        operands.erase(operands.begin());
    }
    options.files = operands;
    // With "-C 3 -A 1", `after` stays 1 and `before` becomes 3. Without -C, `context` is -1, so a
    // side that was not given stays negative. An explicit 0 counts as given and is kept.
    if (options.after < 0) options.after = context;
    if (options.before < 0) options.before = context;
    if (color_choice == 2) {
        const char* term = std::getenv("TERM");
        // Auto means colour only if standard output is a terminal and TERM is set to something
        // other than "dumb"; output to a pipe or a file stays plain.
        options.color = isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") != 0;
    } else {
        options.color = color_choice == 1;
    }
    status = 0;
    return command_line_result::run;
}

}  // namespace lumq
