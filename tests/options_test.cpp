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

// Runs the option scanner over a table of argument vectors, and the output-naming function over a
// list of paths, comparing each result with a literal expectation. Each row of the scanner table
// holds the words to scan and all that should come of them: text on the two output streams,
// failure or success, and the resulting settings. The loop turns a row into a C-style argv,
// captures both streams around the scan, and compares the settings only if the scan succeeded. The
// naming test checks accepted paths first, then names that must be refused.
struct scan_case {
    std::vector<std::string> words;  // after the program name
    // When true, the fields from first_file on are not compared, since a scan that throws returns
    // no settings.
    bool fails;
    std::string printed;     // standard output during the scan
    std::string diagnostic;  // descriptor 2, after "lumq"
    // Index into argv, where the program name is 0. With no file words it equals argc: six option
    // words give 7.
    int first_file;
    // Stays within 40 to 250 in each successful row, and is 250 when no -l is given.
    int32_t line_limit;
    // Rows list these by position, in this order. Only filter is expected to be true without
    // options; -n turns it off.
    bool check, decompress, filter, quiet, resubstitute, timing;
};

TEST(OptionScanner, ArgumentVectors) {
    // A separate -l takes the next word whatever it looks like: in "-l" "-q" the -q is read as a
    // number, gives the too-small reset to 40, and leaves quiet false. 4294967336 is 2^32 + 40, so
    // a value cut to 32 bits would pass as 40; the row expects the too-large reset to 250. The
    // "-l39" "-y" row expects the reset notice even though a later option fails.
    const scan_case cases[] = {
        {{}, false, "", "", 1, 250, false, false, true, false, false, false},
        {{"-c", "-d", "-n", "-q", "-r", "-t"},
         false,
         "",
         "",
         7,
         250,
         true,
         true,
         false,
         true,
         true,
         true},
        {{"-qt", "a"}, false, "", "", 2, 250, false, false, true, true, false, true},
        {{"-ql60", "a"}, false, "", "", 2, 60, false, false, true, true, false, false},
        {{"-l", "60", "-l", "70"}, false, "", "", 5, 70, false, false, true, false, false, false},
        {{"-l", "-q"},
         false,
         "line limit too small: reset\n",
         "",
         3,
         40,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-l", "39"},
         false,
         "line limit too small: reset\n",
         "",
         3,
         40,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-l", "251"},
         false,
         "line limit too large: reset\n",
         "",
         3,
         250,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-l40", "-l250"}, false, "", "", 3, 250, false, false, true, false, false, false},
        {{"-l", " \t+120xyz"}, false, "", "", 3, 120, false, false, true, false, false, false},
        // Every C white-space byte goes before the digits, not only spaces and tabs.
        {{"-l", "\n60"}, false, "", "", 3, 60, false, false, true, false, false, false},
        {{"-l", "\v\f\r-45"},
         false,
         "line limit too small: reset\n",
         "",
         3,
         40,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-l", "abc"},
         false,
         "line limit too small: reset\n",
         "",
         3,
         40,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-l", "99999999999999"},
         false,
         "line limit too large: reset\n",
         "",
         3,
         250,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-l", "-99999999999999"},
         false,
         "line limit too small: reset\n",
         "",
         3,
         40,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-l", "4294967336"},
         false,
         "line limit too large: reset\n",
         "",
         3,
         250,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"file", "-q"}, false, "", "", 1, 250, false, false, true, false, false, false},
        {{"--", "-q"}, false, "", "", 2, 250, false, false, true, false, false, false},
        {{"-", "-q"}, false, "", "", 1, 250, false, false, true, false, false, false},
        {{"-q", "--", "--"}, false, "", "", 3, 250, false, false, true, true, false, false},
        {{"-l"},
         true,
         "",
         ": option requires an argument -- l\n",
         0,
         0,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-x", "-q"},
         true,
         "",
         ": illegal option -- x\n",
         0,
         0,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-cx"},
         true,
         "",
         ": illegal option -- x\n",
         0,
         0,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-:"},
         true,
         "",
         ": illegal option -- :\n",
         0,
         0,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"-l39", "-y"},
         true,
         "line limit too small: reset\n",
         ": illegal option -- y\n",
         0,
         0,
         false,
         false,
         true,
         false,
         false,
         false},
        {{"--help"},
         true,
         "",
         ": illegal option -- -\n",
         0,
         0,
         false,
         false,
         true,
         false,
         false,
         false},
    };
    for (const scan_case& c : cases) {
        std::string label = "lumq";
        for (const auto& word : c.words) label += " [" + word + "]";
        SCOPED_TRACE(label);
        // Owns writable copies of the words, because argv needs char* and the row is const.
        std::vector<std::string> storage = {"lumq"};
        storage.insert(storage.end(), c.words.begin(), c.words.end());
        // Filled only once storage is complete: adding to storage later could move its strings and
        // leave these pointers dangling.
        std::vector<char*> argv;
        for (auto& word : storage) argv.push_back(word.data());
        // Ends the vector as main's argv ends; the count passed to the scanner leaves it out.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool failed = false;
        std::string message;
        command_line line;
        try {
            // A thrown failure is caught here so that control still reaches the capture reads
            // below. Both captures must be ended in each pass before the next one starts them
            // again.
            line = scan_command_line(static_cast<int>(storage.size()), argv.data());
        } catch (const failure& failure) {
            failed = true;
            message = failure.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // An empty diagnostic demands that nothing at all was written, not even the program name.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.diagnostic.empty() ? "" : "lumq" + c.diagnostic);
        // Fatal, so a mismatch ends the whole test and the remaining rows do not run.
        ASSERT_EQ(failed, c.fails);
        if (failed) {
            EXPECT_EQ(message, "error in option parsing");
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

// The replacement counts bytes and ignores dots: "readme" loses "dme" and becomes "realmq", while
// a name already ending in "lmq" comes back unchanged.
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
    // Length is counted after the last slash, so "dir/ab" is refused for its two-byte base name
    // and "docs/" for its empty one.
    for (const char* too_short : {"ab", "a", "", "dir/ab", "docs/"}) {
        try {
            output_name_for(too_short);
            // Reached only if no exception came; it records the failure and lets the loop go on to
            // the next name.
            ADD_FAILURE() << too_short;
        } catch (const failure& failure) {
            EXPECT_STREQ(failure.what(), "input file name too short");
        }
    }
    // A 304-byte name must come back at full length, with only its last three bytes changed.
    const std::string long_name(300, 'n');
    EXPECT_EQ(output_name_for(long_name + ".txt"), long_name + ".lmq");
}

}  // namespace

}  // namespace lumq
