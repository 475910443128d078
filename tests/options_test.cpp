// The option scanner and the -l rules: argument vectors and what they scan into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress_file.h"
#include "compress_text.h"
#include "entry.h"
#include "load_text.h"
#include "option_scanner.h"

namespace lumq {

namespace {

// A row names only what differs from a scan of no options; a failed scan yields no command line.
struct scan_case {
    // Becomes argv[1] onwards; the loop puts the program name in front.
    std::vector<std::string> words;  // after the program name
    // When set, the scan must throw; printed and diagnostic are still compared, but the fields
    // from first_file down are not.
    bool fails = false;
    // Checked on failing rows too: "-l39 -y" prints the reset message before the scan stops at -y.
    std::string printed = "";     // standard output during the scan
    std::string diagnostic = "";  // descriptor 2, after "lumq"
    // Index into argv, where 0 is the program name, so 1 means that no word was taken as an
    // option. "-l 60 -l 70" takes four words and gives 5; "--" is itself passed over, so "-- -q"
    // gives 2, while a lone "-" stays a file name and gives 1.
    int first_file = 1;
    // A row that leaves this out expects the maximum, so 251 is brought down to it and 250 is
    // accepted without a message.
    int32_t line_limit = MAX_LINE_LIMIT;
    bool check = false;
    bool decompress = false;
    bool filter = true;
    bool quiet = false;
    bool resubstitute = false;
    bool timing = false;
};

TEST(OptionScanner, ArgumentVectors) {
    // An option's value is the next word whatever it looks like: in "-l -q" the -q is read as a
    // number, gives no digits and ends as 40, and quiet stays false. 4294967336 is 2^32 + 40,
    // which cut to 32 bits would pass as a valid 40; the row expects it to count as too large.
    const scan_case cases[] = {
        {.words = {}},
        {.words = {"-c", "-d", "-n", "-q", "-r", "-t"},
         .first_file = 7,
         .check = true,
         .decompress = true,
         .filter = false,
         .quiet = true,
         .resubstitute = true,
         .timing = true},
        {.words = {"-qt", "a"}, .first_file = 2, .quiet = true, .timing = true},
        {.words = {"-ql60", "a"}, .first_file = 2, .line_limit = 60, .quiet = true},
        {.words = {"-l", "60", "-l", "70"}, .first_file = 5, .line_limit = 70},
        {.words = {"-l", "-q"},
         .printed = "line limit too small: reset\n",
         .first_file = 3,
         .line_limit = 40},
        {.words = {"-l", "39"},
         .printed = "line limit too small: reset\n",
         .first_file = 3,
         .line_limit = 40},
        {.words = {"-l", "251"}, .printed = "line limit too large: reset\n", .first_file = 3},
        {.words = {"-l40", "-l250"}, .first_file = 3},
        {.words = {"-l", " \t+120xyz"}, .first_file = 3, .line_limit = 120},
        // Every C white-space byte goes before the digits, not only spaces and tabs.
        {.words = {"-l", "\n60"}, .first_file = 3, .line_limit = 60},
        {.words = {"-l", "\v\f\r-45"},
         .printed = "line limit too small: reset\n",
         .first_file = 3,
         .line_limit = 40},
        {.words = {"-l", "abc"},
         .printed = "line limit too small: reset\n",
         .first_file = 3,
         .line_limit = 40},
        {.words = {"-l", "99999999999999"},
         .printed = "line limit too large: reset\n",
         .first_file = 3},
        {.words = {"-l", "-99999999999999"},
         .printed = "line limit too small: reset\n",
         .first_file = 3,
         .line_limit = 40},
        {.words = {"-l", "4294967336"},
         .printed = "line limit too large: reset\n",
         .first_file = 3},
        {.words = {"file", "-q"}},
        {.words = {"--", "-q"}, .first_file = 2},
        {.words = {"-", "-q"}},
        {.words = {"-q", "--", "--"}, .first_file = 3, .quiet = true},
        {.words = {"-l"}, .fails = true, .diagnostic = ": option requires an argument -- l\n"},
        {.words = {"-x", "-q"}, .fails = true, .diagnostic = ": illegal option -- x\n"},
        {.words = {"-cx"}, .fails = true, .diagnostic = ": illegal option -- x\n"},
        {.words = {"-:"}, .fails = true, .diagnostic = ": illegal option -- :\n"},
        {.words = {"-l39", "-y"},
         .fails = true,
         .printed = "line limit too small: reset\n",
         .diagnostic = ": illegal option -- y\n"},
        {.words = {"--help"}, .fails = true, .diagnostic = ": illegal option -- -\n"},
    };
    for (const scan_case& c : cases) {
        std::string label = "lumq";
        for (const auto& word : c.words) label += " [" + word + "]";
        SCOPED_TRACE(label);
        // Owns writable copies of the words. It must be complete before the next loop takes
        // pointers into its strings, since growing it could move them.
        std::vector<std::string> storage = {"lumq"};
        storage.insert(storage.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        // By reference, so that the pointers lead into storage and not into a copy that dies with
        // each pass.
        for (auto& word : storage) argv.push_back(word.data());
        // Ends the vector as main's argv ends; the count passed below comes from storage and
        // leaves this null out.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool failed = false;
        std::string message;
        // Declared outside the try so that the checks below can read it; after a failed scan it
        // still holds its defaults.
        command_line line;
        try {
            line = scan_command_line(static_cast<int>(storage.size()), argv.data());
        } catch (const failure& failure) {
            failed = true;
            message = failure.what();
        }
        // Both captures are ended before the first ASSERT, which would leave the test with the
        // streams still redirected.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.diagnostic.empty() ? "" : "lumq" + c.diagnostic);
        ASSERT_EQ(failed, c.fails);
        if (failed) {
            EXPECT_EQ(message, "error in option parsing");
            // No command line came out of this scan, so there are no fields to compare.
            continue;
        }
        EXPECT_EQ(line.first_file, c.first_file);
        EXPECT_EQ(line.options.line_limit, c.line_limit);
        EXPECT_EQ(line.options.check, c.check);
        EXPECT_EQ(line.decompress_mode, c.decompress);
        EXPECT_EQ(line.options.filter, c.filter);
        EXPECT_EQ(line.options.quiet, c.quiet);
        EXPECT_EQ(line.options.resubstitute, c.resubstitute);
        EXPECT_EQ(line.timing, c.timing);
    }
}

// Exactly three bytes are replaced, wherever the dot is: "readme" loses "dme" and becomes
// "realmq", and "./long.name.text" keeps the first "t" of its ending. A name already ending in
// "lmq" maps to itself.
TEST(OutputName, LastThreeBytesOfTheBaseName) {
    const std::pair<const char*, const char*> cases[] = {
        {"notes.txt", "notes.lmq"},
        {"docs/notes.txt", "docs/notes.lmq"},
        {"readme", "realmq"},
        {"abc", "lmq"},
        {"a/b/abc", "a/b/lmq"},
        {"x.lmq", "x.lmq"},
        {"./long.name.text", "./long.name.tlmq"},
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(output_name_for(input), output) << input;
    // Only the bytes after the last slash count: "dir/ab" has six bytes but a base name of two,
    // and "docs/" has an empty one.
    for (const char* too_short : {"ab", "a", "", "dir/ab", "docs/"}) {
        try {
            output_name_for(too_short);
            // Reached only when nothing was thrown; it records the name and lets the loop go on to
            // the others.
            ADD_FAILURE() << too_short;
        } catch (const failure& failure) {
            EXPECT_STREQ(failure.what(), "input file name too short");
        }
    }
    // A base name of 304 bytes must come out whole, with no fixed-size buffer cutting it.
    const std::string long_name(300, 'n');
    EXPECT_EQ(output_name_for(long_name + ".txt"), long_name + ".lmq");
}

}  // namespace

}  // namespace lumq
