// The C interface: the same bytes as the C++ interface it wraps, every failure a code with the
// command's message and no exception, the progress lines the command prints, and separate
// calls on several threads at once giving what each gives alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "failure_codes.h"
#include "fatal.h"
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"
#include "progress_printer.h"
#include "support/cli_runner.h"
#include "support/decompression_cases.h"
#include "support/repository_file.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

// A call's result taken out of its malloc'd buffer, which must end with a NUL.
struct c_result {
    // Starts as a failure, so a result that was not filled in does not read as success.
    lumq_error code = LUMQ_ERROR_UNKNOWN;
    std::string bytes;
    // Kept apart from `bytes`, which is empty both for a NULL output and for an empty text; the
    // tests that must tell the two apart look here.
    bool null_output = false;
};

// Takes over `output`: the bytes are copied into the result and the buffer is freed, so the caller
// must not touch or free the pointer afterwards.
c_result taken(lumq_error code, char* output, size_t size) {
    c_result result;
    result.code = code;
    result.null_output = output == nullptr;
    if (output != nullptr) {
        result.bytes.assign(output, size);
        // One past the counted bytes, so the NUL is not part of `bytes`.
        EXPECT_EQ(output[size], '\0');
    } else {
        // The helpers below start the size at 99, so a failing call that leaves it alone is caught
        // here.
        EXPECT_EQ(size, 0u);
    }
    // Reached with NULL as well, after a failed call.
    lumq_free(output);
    return result;
}

c_result c_compress(const std::string& text, const lumq_options* options,
                    lumq_report* report = nullptr, lumq_progress_fn progress = nullptr,
                    void* context = nullptr) {
    // Were it left at 1, taken() would find it not NULL and read through it, so the test would
    // crash rather than pass.
    char* output = reinterpret_cast<char*>(1);  // must be overwritten, even on failure
    size_t size = 99;
    const lumq_error code =
        lumq_compress(text.data(), text.size(), options, &output, &size, report, progress, context);
    // The call has to be finished before this line: inside taken(...) its order against the
    // reading of `output` and `size` would not be fixed, and their old values could be handed
    // over.
    return taken(code, output, size);
}

c_result c_expand(const std::string& compressed) {
    char* output = reinterpret_cast<char*>(1);
    size_t size = 99;
    const lumq_error code = lumq_expand(compressed.data(), compressed.size(), &output, &size);
    return taken(code, output, size);
}

c_result c_expand_lines(const std::string& compressed, size_t first, size_t count) {
    char* output = reinterpret_cast<char*>(1);
    size_t size = 99;
    const lumq_error code =
        lumq_expand_lines(compressed.data(), compressed.size(), first, count, &output, &size);
    return taken(code, output, size);
}

// The C++ settings that ask for the same as `options`. Any nonzero flag becomes true and fields
// without a C counterpart keep their defaults. Nothing is brought into range here, so callers pass
// options that already are.
settings settings_like(const lumq_options& options) {
    settings result;
    result.line_limit = options.line_limit;
    result.check = options.check != 0;
    result.resubstitute = options.resubstitute != 0;
    result.filter = options.filter != 0;
    result.threads = options.threads;
    return result;
}

TEST(CInterface, DefaultsAreTheCommands) {
    const lumq_options from_macro = LUMQ_OPTIONS_INIT;
    lumq_options from_call;
    // Junk in every field compared below, so that lumq_options_init has to set each one rather
    // than find it right by luck.
    from_call.line_limit = -5;
    from_call.check = from_call.resubstitute = from_call.filter = 7;
    from_call.threads = 9;
    lumq_options_init(&from_call);
    // The reference for both ways of getting C defaults: a default changed in the C++ settings and
    // not in the C header fails here.
    const settings defaults;
    for (const lumq_options& options : {from_macro, from_call}) {
        EXPECT_EQ(options.line_limit, defaults.line_limit);
        EXPECT_EQ(options.check != 0, defaults.check);
        EXPECT_EQ(options.resubstitute != 0, defaults.resubstitute);
        EXPECT_EQ(options.filter != 0, defaults.filter);
        EXPECT_EQ(options.threads, defaults.threads);
    }
    // NULL options are the defaults too.
    const std::string text = repository_file("samples/sample.txt");
    EXPECT_EQ(c_compress(text, nullptr).bytes, c_compress(text, &from_macro).bytes);
}

TEST(CInterface, GivesTheBytesOfTheCppInterface) {
    std::string large;  // its results outgrow the C layer's buffer many times over
    // The size is tested once per full round of the samples, so the text ends at 300000 bytes or
    // somewhat over, with each sample whole.
    while (large.size() < 300000)
        for (const auto& sample : sample_texts()) large += sample.second;
    const std::string texts[] = {repository_file("samples/sample.txt"),
                                 repository_file("doc/lumq.1"), "", "no final line feed", large};
    struct option_case {
        const char* name;
        // Filled by position in the braces below: line limit, check, resubstitute, filter,
        // threads, reserved room. {250, 0, 0, 0, 1, {}} thus has its filter off.
        lumq_options options;
    };
    const option_case cases[] = {
        {"defaults", LUMQ_OPTIONS_INIT},
        {"unfiltered", {250, 0, 0, 0, 1, {}}},
        {"checked, resubstituting, 60 wide", {60, 1, 1, 1, 1, {}}},
        {"four threads", {250, 0, 0, 1, 4, {}}},
    };
    for (const std::string& text : texts) {
        for (const option_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(text.size()) + " bytes");
            lumq_report report;
            // An int32_t left unwritten would read 0x5a5a5a5a, which is 1515870810, and so could
            // not pass for a zero.
            std::memset(&report, 0x5a, sizeof report);  // every field must be written
            const c_result compressed = c_compress(text, &c.options, &report);
            ASSERT_EQ(compressed.code, LUMQ_OK);
            for (const int32_t value : report.reserved) EXPECT_EQ(value, 0);
            compress_report expected;
            // One C++ call gives both the expected bytes and, through `expected`, the figures the
            // C report is held against.
            EXPECT_EQ(compressed.bytes, compress(text, settings_like(c.options), &expected));
            EXPECT_EQ(report.original_size, expected.original_size);
            EXPECT_EQ(report.uncompressed_length, expected.uncompressed_length);
            EXPECT_EQ(report.compressed_length, expected.compressed_length);
            EXPECT_EQ(report.steps, expected.steps);
            EXPECT_EQ(report.codes_made, expected.totals.codes_made);
            EXPECT_EQ(report.give_back_steps, expected.totals.give_back_steps);
            EXPECT_EQ(report.recombinations, expected.totals.recombinations);

            // Expands what the C call made, so each case is a round trip through the C interface,
            // checked against the C++ expansion of the same bytes.
            const c_result expanded = c_expand(compressed.bytes);
            ASSERT_EQ(expanded.code, LUMQ_OK);
            EXPECT_FALSE(expanded.null_output);  // an empty text is an empty buffer, not NULL
            EXPECT_EQ(expanded.bytes, expand(compressed.bytes));
            // On the empty text all three ranges lie past the end, and on the one-line text the
            // last two do. Such a range still has to give LUMQ_OK, with the bytes the C++
            // interface gives.
            for (const auto& [first, count] : {std::pair<size_t, size_t>{0, 1}, {3, 4}, {50, 9}}) {
                const c_result lines = c_expand_lines(compressed.bytes, first, count);
                ASSERT_EQ(lines.code, LUMQ_OK);
                EXPECT_EQ(lines.bytes, expand_lines(compressed.bytes, first, count));
            }
        }
    }
}

TEST(CInterface, OptionsOutsideTheirRangeAreKeptInIt) {
    const std::string text = repository_file("samples/sample.txt");
    struct clamp_case {
        lumq_options given;
        // Options in range that must give the same bytes as `given`: line limits of 10 and -3 act
        // as 40, 1000 acts as 250, and thread counts of 0 and -8 act as 1.
        lumq_options same_as;
    };
    const clamp_case cases[] = {
        {{10, 0, 0, 1, 1, {}}, {40, 0, 0, 1, 1, {}}},
        {{-3, 0, 0, 1, 1, {}}, {40, 0, 0, 1, 1, {}}},
        {{1000, 0, 0, 1, 1, {}}, {250, 0, 0, 1, 1, {}}},
        {{250, 0, 0, 1, 0, {}}, {250, 0, 0, 1, 1, {}}},
        {{250, 0, 0, 1, -8, {}}, {250, 0, 0, 1, 1, {}}},
    };
    for (const clamp_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.given.line_limit) + " wide, " +
                     std::to_string(c.given.threads) + " threads");
        const c_result given = c_compress(text, &c.given);
        ASSERT_EQ(given.code, LUMQ_OK);
        // Compares two C calls rather than C with C++, since settings_like() would pass the value
        // out of range straight on.
        EXPECT_EQ(given.bytes, c_compress(text, &c.same_as).bytes);
    }
}

// Progress callback that appends a copy of each line. `context` must be the vector of strings
// given to c_compress() along with it, as the cast cannot check that. `length` counts the line
// feed but not the NUL after it.
void collect_line(const char* line, size_t length, void* context) {
    auto& lines = *static_cast<std::vector<std::string>*>(context);
    EXPECT_EQ(line[length], '\0');
    lines.emplace_back(line, length);
}

TEST(CInterface, ProgressComesAsTheCommandsLines) {
    const std::string text = repository_file("samples/sample.txt");
    for (const int resubstitute : {0, 1}) {
        SCOPED_TRACE(resubstitute ? "resubstituting" : "plain");
        const lumq_options options = {250, 1, resubstitute, 1, 1, {}};
        std::vector<std::string> lines;
        ASSERT_EQ(c_compress(text, &options, nullptr, collect_line, &lines).code, LUMQ_OK);

        // The same run through the C++ interface, with the command's printer writing into a
        // string, gives the text expected.
        std::string printed;
        progress_printer printer(false, &printed);
        compress(text, settings_like(options), nullptr, &printer);
        std::string joined;
        for (const std::string& line : lines) {
            // Has to come before the next check: for an empty line size() - 1 wraps to npos, which
            // is also what find() returns, and the check would pass.
            ASSERT_FALSE(line.empty());
            // The first line feed is the last byte, so each callback carries exactly one whole
            // line.
            EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
            joined += line;
        }
        EXPECT_EQ(joined, printed);
        // Without a least number of lines, two empty outputs would count as equal.
        EXPECT_GT(lines.size(), 20u);
    }
}

// Thrown from inside the library's call; the exception must be turned into a code before it
// reaches the C caller.
void throw_bad_alloc(const char*, size_t, void*) { throw std::bad_alloc(); }
// An int is not a std::exception, so a handler for that type alone would let it through.
void throw_something(const char*, size_t, void*) { throw 42; }

TEST(CInterface, EveryFailureIsACodeWithTheCommandsMessage) {
    const std::string plain = "just some words\n";
    // The length is given because a string made from the bare literal would end at the NUL. The
    // four bytes are a, NUL, b and a line feed.
    const std::string with_nul("a\0b\n", 4);
    // The first line marks it as a compressed file, so the failure is a corrupt one and not "not a
    // compressed file".
    const std::string corrupt = "!!Compressed!!\n" + std::string(100, '\n');
    // The header is sound here and the NUL sits in the second line of the text, the six bytes
    // being a, line feed, b, NUL, c, line feed.
    const std::string nul_in_text = header_with({}) + std::string("a\nb\0c\n", 6);
    const lumq_options checked = {250, 1, 0, 1, 1, {}};
    struct failure_case {
        const char* name;
        c_result result;
        lumq_error expected;
        const char* message;
    };
    // The calls run while this table is built, before the loop. The traces below name a case for
    // its checks, not for a crash inside its call.
    const failure_case cases[] = {
        {"plain text expanded", c_expand(plain), LUMQ_ERROR_NOT_COMPRESSED,
         "not a compressed file"},
        {"plain text, lines", c_expand_lines(plain, 0, 1), LUMQ_ERROR_NOT_COMPRESSED,
         "not a compressed file"},
        {"empty input expanded", c_expand(""), LUMQ_ERROR_NOT_COMPRESSED, "not a compressed file"},
        {"truncated header", c_expand(corrupt), LUMQ_ERROR_CORRUPT, "corrupt compressed file"},
        {"NUL in the text", c_expand(nul_in_text), LUMQ_ERROR_CORRUPT, "corrupt compressed file"},
        {"NUL in the text, lines", c_expand_lines(nul_in_text, 1, 1), LUMQ_ERROR_CORRUPT,
         "corrupt compressed file"},
        {"a NUL to compress", c_compress(with_nul, nullptr), LUMQ_ERROR_INPUT_HOLDS_NUL,
         "input file holds a NUL byte"},
        {"callback runs out of memory",
         c_compress(plain, &checked, nullptr, throw_bad_alloc, nullptr), LUMQ_ERROR_OUT_OF_MEMORY,
         "out of memory"},
        {"callback throws", c_compress(plain, &checked, nullptr, throw_something, nullptr),
         LUMQ_ERROR_UNKNOWN, "unknown failure"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.code, c.expected);
        EXPECT_TRUE(c.result.null_output);
        EXPECT_STREQ(lumq_error_message(c.result.code), c.message);
    }
}

TEST(CInterface, MisuseIsRefusedWithoutRunning) {
    // Neither NULL nor zero, so that a refused call is seen to reset both.
    char* output = reinterpret_cast<char*>(1);
    size_t size = 5;
    EXPECT_EQ(lumq_compress(nullptr, 3, nullptr, &output, &size, nullptr, nullptr, nullptr),
              LUMQ_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(size, 0u);
    // With one of the two output pointers missing there is nowhere to put the result, so the call
    // is refused before the input is looked at: "x" would otherwise be reported as not compressed.
    EXPECT_EQ(lumq_expand("x", 1, nullptr, &size), LUMQ_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(lumq_expand("x", 1, &output, nullptr), LUMQ_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(lumq_expand_lines(nullptr, 1, 0, 1, &output, &size), LUMQ_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(lumq_error_message(LUMQ_ERROR_INVALID_ARGUMENT), "invalid argument");
    // Room kept for later options must be left clear: a newer caller's option is not ignored.
    lumq_options later = LUMQ_OPTIONS_INIT;
    // A slot other than the first, so a check of reserved[0] alone would not be enough.
    later.reserved[7] = 1;
    EXPECT_EQ(lumq_compress("x", 1, &later, &output, &size, nullptr, nullptr, nullptr),
              LUMQ_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(output, nullptr);
    // NULL with no bytes is an empty input, which compresses to the header alone.
    EXPECT_EQ(lumq_compress(nullptr, 0, nullptr, &output, &size, nullptr, nullptr, nullptr),
              LUMQ_OK);
    EXPECT_EQ(std::string(output, size), plain_header());
    // Freed before the next call overwrites the pointer, which is the only one to this buffer.
    lumq_free(output);
    EXPECT_EQ(lumq_expand(nullptr, 0, &output, &size), LUMQ_ERROR_NOT_COMPRESSED);
    EXPECT_EQ(lumq_expand_lines(nullptr, 0, 0, 1, &output, &size), LUMQ_ERROR_NOT_COMPRESSED);
    EXPECT_EQ(output, nullptr);
    // Freeing NULL must do nothing, so a caller can free after a failed call without a test.
    lumq_free(nullptr);
}

TEST(CInterface, MessagesComeFromOneTable) {
    std::set<std::string> messages;
    for (size_t i = 0; i < FAILURE_CODE_COUNT; ++i) {
        SCOPED_TRACE(FAILURE_CODES[i].message);
        EXPECT_STREQ(lumq_error_message(FAILURE_CODES[i].code), FAILURE_CODES[i].message);
        // insert() gives false in `second` for a string already in the set, so two rows with one
        // message fail here.
        EXPECT_TRUE(messages.insert(FAILURE_CODES[i].message).second) << "message twice";
        // A failure raised by its code carries it, with the message of its row.
        const coded_failure raised(FAILURE_CODES[i].code);
        EXPECT_STREQ(raised.what(), FAILURE_CODES[i].message);
        EXPECT_EQ(code_of_failure(raised), FAILURE_CODES[i].code);
        // The flag must agree with the code in both directions: set for LUMQ_ERROR_NOT_COMPRESSED
        // and clear for each other row.
        EXPECT_EQ(raised.not_compressed(), FAILURE_CODES[i].code == LUMQ_ERROR_NOT_COMPRESSED);
    }
    EXPECT_STREQ(lumq_error_message(LUMQ_OK), "ok");
    // A failure a caller makes itself carries no code.
    EXPECT_EQ(code_of_failure(failure("anything", true)), LUMQ_ERROR_NOT_COMPRESSED);
    // With no code and the flag left out, nothing tells what kind of failure it is, whatever its
    // message says.
    EXPECT_EQ(code_of_failure(failure("could not write output")), LUMQ_ERROR_UNKNOWN);
    // The first value the enum does not name.
    EXPECT_STREQ(lumq_error_message(static_cast<lumq_error>(FAILURE_CODE_COUNT)),
                 "unknown failure");
}

// Failures are raised by their code alone: a message written out at a call site would be a
// second copy of a row of the table, free to drift from it.
TEST(CInterface, NoFailureInTheSourcesIsRaisedByItsMessage) {
    // Matches either word followed by a parenthesis and a quote, with spaces or line breaks
    // between. coded_failure( does not match, because the underscore before "failure" leaves no
    // word boundary there.
    const std::regex by_message(R"re(\b(?:fatal|failure)\s*\(\s*")re");
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(LUMQ_SOURCE_DIR) / "src")) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        ++files;
        // repository_file() is given paths from the top of the repository, while the iterator
        // yields them with the source directory in front.
        const std::string source =
            repository_file(std::filesystem::relative(entry.path(), LUMQ_SOURCE_DIR).string());
        EXPECT_FALSE(std::regex_search(source, by_message)) << entry.path();
    }
    EXPECT_GT(files, 0u) << "the scan found no sources";
    // Shows that the pattern can match at all; a broken one would find nothing in any source and
    // the test would pass.
    EXPECT_TRUE(std::regex_search(std::string("fatal(\"x\")"), by_message));
}

// The values the header marks "command only" are never raised by the library: no source outside
// the command's folder names one, by its code or by its message.
TEST(CInterface, CommandOnlyFailuresStayInTheCommand) {
    const std::string header = repository_file("include/lumq/lumq.h");
    // Group 1 is the name and group 2 the value. The comma is optional because the last enumerator
    // may lack it. The header's layout matters: the marking comment has to follow the value
    // directly.
    const std::regex marked(R"re((LUMQ_ERROR_\w+) = (\d+),?\s*/\* command only)re");
    std::vector<std::pair<std::string, std::string>> command_only;  // name, message
    for (std::sregex_iterator it(header.begin(), header.end(), marked), end; it != end; ++it)
        command_only.emplace_back(
            (*it)[1].str(), lumq_error_message(static_cast<lumq_error>(std::stoi((*it)[2].str()))));
    // A change of the header's layout could leave the list empty or short, and the loops below
    // would then pass without checking much.
    ASSERT_GE(command_only.size(), 6u) << "the scan of the header is broken";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(LUMQ_SOURCE_DIR) / "src")) {
        const std::filesystem::path relative =
            std::filesystem::relative(entry.path(), LUMQ_SOURCE_DIR);
        // The second part of the path is the folder under src: for src/cli/x.cpp the parts are
        // src, cli and x.cpp. Each path has at least two parts, as the walk starts inside src.
        // failure_codes.h is left out because the table itself has to name the codes.
        if (*std::next(relative.begin()) == "cli" || relative.filename() == "failure_codes.h")
            continue;
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        const std::string source = repository_file(relative.string());
        for (const auto& [name, message] : command_only) {
            SCOPED_TRACE(relative.string() + ": " + name);
            EXPECT_EQ(source.find(name), std::string::npos);
            // The quotes are part of what is looked for, so the same words in a comment or within
            // a longer string do not count.
            EXPECT_EQ(source.find('"' + message + '"'), std::string::npos);
        }
    }
}

// A caller caps what an expansion may come to: a small file of repeated text expands to far more
// than it holds. At the cap the text comes whole, one byte under it the call fails with nothing
// given, for the whole text and for a range of lines alike.
TEST(CInterface, AnExpansionKeepsWithinTheCallersCap) {
    std::string text;
    // Each line is 30 bytes with its line feed, so the text comes to 600000 bytes.
    for (int i = 0; i < 20000; ++i) text += "the same line again and again\n";
    const c_result compressed = c_compress(text, nullptr);
    ASSERT_EQ(compressed.code, LUMQ_OK);
    const std::string expanded = c_expand(compressed.bytes).bytes;
    // Keeps the compressed size far from the expanded one, so a cap measured against the wrong one
    // of them would show in the cases below.
    ASSERT_GT(expanded.size(), 4 * compressed.bytes.size());
    const std::string range = c_expand_lines(compressed.bytes, 100, 50).bytes;
    // An empty range would make range.size() - 1 wrap to SIZE_MAX, which is no cap at all.
    ASSERT_FALSE(range.empty());
    const auto bounded = [&](size_t cap) {
        char* output = reinterpret_cast<char*>(1);
        size_t size = 99;
        const lumq_error code = lumq_expand_bounded(compressed.bytes.data(),
                                                    compressed.bytes.size(), cap, &output, &size);
        return taken(code, output, size);
    };
    // The 100 and 50 here must stay the same as in the call that made `range`, whose length and
    // bytes the cases rely on.
    const auto bounded_lines = [&](size_t cap) {
        char* output = reinterpret_cast<char*>(1);
        size_t size = 99;
        const lumq_error code = lumq_expand_lines_bounded(
            compressed.bytes.data(), compressed.bytes.size(), 100, 50, cap, &output, &size);
        return taken(code, output, size);
    };
    const struct {
        const char* name;
        c_result result;
        lumq_error code;
        std::string bytes;
    } cases[] = {
        {"no cap", bounded(SIZE_MAX), LUMQ_OK, expanded},
        {"the text's length", bounded(expanded.size()), LUMQ_OK, expanded},
        {"a byte less", bounded(expanded.size() - 1), LUMQ_ERROR_EXPANSION_LIMIT, ""},
        {"a small cap", bounded(4096), LUMQ_ERROR_EXPANSION_LIMIT, ""},
        {"nothing", bounded(0), LUMQ_ERROR_EXPANSION_LIMIT, ""},
        {"lines: the range's length", bounded_lines(range.size()), LUMQ_OK, range},
        {"lines: a byte less", bounded_lines(range.size() - 1), LUMQ_ERROR_EXPANSION_LIMIT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.code, c.code);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of up to 600000
        // bytes.
        EXPECT_TRUE(c.result.bytes == c.bytes);
        // The output is NULL exactly when the call fails; even a cap missed by one byte gives no
        // partial text.
        EXPECT_EQ(c.result.null_output, c.code != LUMQ_OK);
    }
    EXPECT_STREQ(lumq_error_message(LUMQ_ERROR_EXPANSION_LIMIT), "expanded text over the limit");
    // A file that is not a compressed one fails as it does without a cap.
    char* output = nullptr;
    size_t size = 0;
    // The input is 11 bytes and the cap 5, so the cap is under the input's own size, and still the
    // format decides the code.
    EXPECT_EQ(lumq_expand_bounded("plain text\n", 11, 5, &output, &size),
              LUMQ_ERROR_NOT_COMPRESSED);
    EXPECT_EQ(output, nullptr);
}

TEST(CInterface, VersionIsTheCommands) {
    EXPECT_EQ(LUMQ_VERSION_MAJOR, 1);
    EXPECT_EQ(LUMQ_VERSION_MINOR, 2);
    EXPECT_STREQ(LUMQ_VERSION_STRING, "1.2");
    EXPECT_STREQ(lumq_version(), LUMQ_VERSION_STRING);
    EXPECT_EQ(LUMQ_VERSION_PATCH, 0);
    // Major times 10000 plus minor times 100 plus patch: 10000 + 200 + 0.
    EXPECT_EQ(LUMQ_VERSION_NUMBER, 10200);
    EXPECT_EQ(lumq_version_number(), LUMQ_VERSION_NUMBER);
#if LUMQ_VERSION_NUMBER < 10200
#error "the version number is not a preprocessor constant"
#endif
    // Ties the string to the two numbers, which are separate macros and could be changed one
    // without the other.
    EXPECT_EQ(std::to_string(LUMQ_VERSION_MAJOR) + "." + std::to_string(LUMQ_VERSION_MINOR),
              LUMQ_VERSION_STRING);
    scratch_directory dir;
    // Runs the built command, so the library's version and the one the command prints cannot drift
    // apart.
    EXPECT_EQ(dir.run("\"$LUMQ\" --version").out, std::string("lumq ") + lumq_version() + "\n");
}

// Separate calls share nothing: texts compressed and expanded on eight threads at once, each
// thread over several texts, give the bytes that the same calls give one at a time.
TEST(CInterface, SeparateCallsOnManyThreadsGiveTheSameBytes) {
    const std::string sources[] = {repository_file("samples/sample.txt"),
                                   repository_file("doc/lumq.1"), repository_file("README.md")};
    // The texts below start up to 499 bytes into their source, so this keeps substr() within range
    // and leaves over 500 bytes.
    for (const std::string& source : sources) ASSERT_GT(source.size(), 1000u);
    constexpr size_t THREADS = 8;
    constexpr size_t PER_THREAD = 3;
    struct job {
        std::string text;
        lumq_options options;
        std::string compressed;
        std::string expanded;
        std::string lines;
        std::string cpp_compressed;
        lumq_error code = LUMQ_ERROR_UNKNOWN;
    };
    // Sized before any thread starts and not resized after, so references to its elements stay
    // valid while the threads write.
    std::vector<job> jobs(THREADS * PER_THREAD);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string& source = sources[i % 3];
        // A different start per job makes the texts differ: job 1 starts at 37 and job 14 at 518 %
        // 500 = 18.
        jobs[i].text = source.substr(i * 37 % 500);
        // The line limit runs from 40 to 40 + 23 * 7 = 201, within the accepted range, so
        // settings_like() needs no clamping to match. The flags vary with different periods to mix
        // the options, and each call has one thread, which leaves the concurrency to the test's
        // own threads.
        jobs[i].options = {static_cast<int32_t>(40 + i * 7),
                           static_cast<int>(i % 2),
                           static_cast<int>(i % 3 == 0),
                           static_cast<int>(i % 4 != 1),
                           1,
                           {}};
    }
    // Captures nothing and writes to its own job alone; the results are stored here and compared
    // once the threads are done.
    auto run = [](job& j) {
        const c_result compressed = c_compress(j.text, &j.options);
        j.code = compressed.code;
        j.compressed = compressed.bytes;
        j.expanded = c_expand(compressed.bytes).bytes;
        j.lines = c_expand_lines(compressed.bytes, 10, 5).bytes;
        j.cpp_compressed = compress(j.text, settings_like(j.options));
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t)
        threads.emplace_back([&jobs, &run, t] {
            // `t` is captured by value because the loop changes it. Thread 2 takes jobs 6, 7 and 8
            // and thread 7 takes 21 to 23, so no two threads share a job, and each one goes
            // through all three sources.
            for (size_t k = 0; k < PER_THREAD; ++k) run(jobs[t * PER_THREAD + k]);
        });
    // All must be joined before the results are read; destroying a thread still joinable would
    // also end the program.
    for (std::thread& thread : threads) thread.join();

    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE("job " + std::to_string(i));
        // A copy, so that running it again leaves the results from the threads in `jobs[i]` for
        // the comparison.
        job alone = jobs[i];
        run(alone);
        ASSERT_EQ(jobs[i].code, LUMQ_OK);
        EXPECT_EQ(jobs[i].compressed, alone.compressed);
        // The C++ call made among the running threads is held against the C call made alone, which
        // covers both interfaces at once.
        EXPECT_EQ(jobs[i].cpp_compressed, alone.compressed);
        EXPECT_EQ(jobs[i].expanded, alone.expanded);
        EXPECT_EQ(jobs[i].lines, alone.lines);
        // Two empty results would be equal too, so the range must hold some lines for the
        // comparison to mean anything.
        EXPECT_FALSE(alone.lines.empty());
    }
}

}  // namespace

}  // namespace lumq
