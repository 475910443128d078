// The search of compressed text against the model that expands first and tries every position.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lumq/lumq.h"
#include "lumq/lumq.hpp"
#include "support/literal_search.h"
#include "support/sample_texts.h"
#include "support/vector_levels.h"

namespace lumq {

namespace {

// Checks that searching compressed bytes directly reports the same lines, numbers and offsets as
// expanding them first and running a plain model. Texts are compressed with the filter off, the
// same patterns go through search and literal_search, and the two lists must be equal for each
// option set and vector level. Hand-picked cases come first, then patterns from a seeded
// generator. The other tests need no model: they pin down which lines arrive before a failure, and
// how the C interface counts and stops.
settings unfiltered() {
    settings options;
    options.filter = false;
    options.quiet = true;
    return options;
}

// Copies the flags across by name so both searches run under the same options, and gathers the
// lines in the model's own type so the lists can be compared with ==.
std::vector<literal_line> searched(const std::string& compressed,
                                   const std::vector<std::string>& patterns,
                                   const literal_search_options& wanted) {
    search_options options;
    options.ignore_case = wanted.ignore_case;
    options.whole_words = wanted.whole_words;
    options.whole_lines = wanted.whole_lines;
    options.invert = wanted.invert;
    std::vector<literal_line> lines;
    search(compressed, patterns, options, [&](const search_line& line) {
        // The text goes into a string of its own, so the result does not depend on how long
        // line.text stays valid. Returning false lets the search go on.
        lines.push_back({std::string(line.text), line.number, line.offset});
        return false;
    });
    return lines;
}

// No flag, each flag alone, then two combinations. The values are positional, so reordering the
// members of literal_search_options would silently change what is tested.
const literal_search_options EVERY_OPTION_SET[] = {
    {false, false, false, false}, {true, false, false, false}, {false, true, false, false},
    {false, false, true, false},  {true, true, false, false},  {false, false, false, true},
    {true, false, true, true},
};

void expect_model_agrees(const std::string& compressed, const std::vector<std::string>& patterns) {
    const std::string text = expand(compressed);
    for (const literal_search_options& options : EVERY_OPTION_SET) {
        SCOPED_TRACE(testing::Message() << "i" << options.ignore_case << " w" << options.whole_words
                                        << " x" << options.whole_lines << " v" << options.invert);
        EXPECT_EQ(searched(compressed, patterns, options), literal_search(text, patterns, options));
    }
}

// The longest expansion among the header's definitions.
std::string longest_definition(const std::string& compressed) {
    std::string longest;
    // Skips the first line, which defines nothing; the 255 lines after it are the definitions. The
    // header must be complete, since each find is taken to succeed.
    size_t start = compressed.find('\n') + 1;
    for (int line = 1; line < 256; ++line) {
        const size_t end = compressed.find('\n', start);
        if (end - start > longest.size()) longest = compressed.substr(start, end - start);
        start = end + 1;
    }
    return longest;
}

// A hex escape swallows every hex digit that follows it, so the bytes here are followed by a
// space, a backslash or a letter beyond f. The missing final line feed is deliberate: the last
// line must be found without one.
const std::string SHORT_TEXT =
    "The quick brown fox jumps over the lazy dog.\n"
    "the THE tHe theme thesis other\n"
    "foo_bar foo-bar foobar (foo) foo\n"
    "\n"
    "caf\xc3\xa9 na\xefve \xff\xfe bytes from 128 up\n"
    "The quick brown fox jumps over the lazy dog again and again and again.\n"
    "last line without a line feed";

}  // namespace

TEST(CompressedSearch, AgreesWithTheModelOnTheCasesThatMatter) {
    const std::string compressed = compress(SHORT_TEXT, unfiltered());
    const std::string code = longest_definition(compressed);
    // A one-byte expansion would make code.substr(1) below the empty pattern, which selects every
    // line and would no longer test a part of a code.
    ASSERT_GE(code.size(), 2u);
    const std::vector<std::vector<std::string>> cases = {
        {"e"},  // inside one code
        {"he"},
        {"quick brown"},                                        // across two and many codes
        {"The quick brown fox jumps over the lazy dog again"},  // longer than any expansion
        {code},
        {code.substr(1)},  // one code's expansion, and a part of it
        {"The"},
        {"dog."},  // a line's start and end
        {"line feed"},
        {"feed"},  // the last line, which has no line feed
        {""},
        {"", "fox"},  // the empty pattern selects every line
        {"caf\xc3\xa9"},
        {"\xff\xfe"},  // bytes from 128 up
        {"fox\nfoo"},  // a line feed separates two patterns
        {"the"},
        {"THE"},  // -i over codes of mixed case
        {"foo"},
        {"bar"},
        {"foo_bar"},                             // -w at code borders and underscores
        {"again", "lazy", "thesis", "nowhere"},  // several at once
        {"nowhere at all"},
        {"the quick brown fox jumps over the lazy dog."},  // a whole line under -i -x
        {"the THE tHe theme thesis other"},
        {"last line without a line feed"},
        {"The quick brown fox"},  // a line's start but not the whole line
        {"(foo)"},
        {" foo"},
        {"-bar"},
        {"o"},
        {"foo", "bar", "oba"},  // -w: borders of bytes outside words, inside and around
    };
    // Compression happens once, outside the callback, so each level searches identical bytes.
    at_every_vector_level([&] {
        for (const auto& patterns : cases) {
            SCOPED_TRACE(testing::PrintToString(patterns));
            expect_model_agrees(compressed, patterns);
        }
    });
}

TEST(CompressedSearch, AgreesWithTheModelOnRealAndRandomTexts) {
    std::mt19937 random(24);
    for (const auto& [path, content] : sample_texts()) {
        SCOPED_TRACE(path);
        const std::string compressed = compress(content, unfiltered());
        const std::string text = expand(compressed);
        at_every_vector_level([&] {
            // The patterns are drawn inside the callback, so each run of it gets new ones, and the
            // number of runs shifts all later draws from the generator.
            for (int round = 0; round < 12; ++round) {
                // Patterns cut from the text itself, so most of them occur, some across codes.
                std::vector<std::string> patterns;
                const int count = 1 + static_cast<int>(random() % 4);
                for (int i = 0; i < count; ++i) {
                    // Needs a sample that expands to at least one byte, or the remainder would
                    // divide by zero. Near the end of the text substr clips the cut, but it still
                    // holds one byte or more.
                    const size_t at = random() % text.size();
                    patterns.push_back(text.substr(at, 1 + random() % 12));
                }
                SCOPED_TRACE(testing::PrintToString(patterns));
                expect_model_agrees(compressed, patterns);
            }
        });
    }
    for (int round = 0; round < 30; ++round) {
        std::string text;
        const size_t length = 1 + random() % 3000;
        // The alphabet has nine bytes, so the index stays within 0 to 8 and never picks the
        // terminator. The pattern alphabet below leaves out the line feed, hence eight, because a
        // line feed would split one pattern into two.
        for (size_t i = 0; i < length; ++i) text.push_back("abAB _\n\xe9x"[random() % 9]);
        const std::string compressed = compress(text, unfiltered());
        std::vector<std::string> patterns;
        // The bound is drawn again at each check: the first pass always runs, the second two times
        // in three, the third one time in three, and a fourth never. That gives one to three
        // patterns.
        for (int i = 0; i < 1 + static_cast<int>(random() % 3); ++i) {
            std::string pattern;
            for (size_t n = 1 + random() % 6; n > 0; --n)
                pattern.push_back("abAB _\xe9x"[random() % 8]);
            patterns.push_back(pattern);
        }
        SCOPED_TRACE(testing::PrintToString(patterns));
        // Here the patterns are drawn beforehand, so the levels are compared on the same ones.
        at_every_vector_level([&] { expect_model_agrees(compressed, patterns); });
    }
}

TEST(CompressedSearch, GivesTheLinesBeforeADamageThenFails) {
    std::string compressed = compress("one fox\ntwo fox\nthree fox\n", unfiltered());
    compressed.insert(compressed.size() - 6, 1, '\0');
    std::vector<uint64_t> numbers;
    EXPECT_THROW(search(compressed, {"fox"}, search_options{},
                        [&](const search_line& line) {
                            numbers.push_back(line.number);
                            return false;
                        }),
                 failure);
    EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2}));
    EXPECT_THROW(
        search("plain text\n", {"x"}, search_options{}, [](const search_line&) { return false; }),
        failure);
}

namespace {

struct c_lines {
    std::vector<std::string> lines;
    // The default is never reached, so a collector left alone takes every match.
    size_t stop_after = SIZE_MAX;
};

int collect(const char* line, size_t length, uint64_t number, uint64_t offset, void* context) {
    auto& got = *static_cast<c_lines*>(context);
    got.lines.push_back(std::to_string(number) + ":" + std::to_string(offset) + ":" +
                        std::string(line, length));
    // The line is stored before the check, so the one that reaches the limit is kept: with
    // stop_after at 1, the first line is stored and 1 >= 1 then stops the search.
    return got.lines.size() >= got.stop_after;
}

}  // namespace

TEST(CompressedSearch, CInterfaceGivesLinesNumbersOffsetsAndStops) {
    const std::string compressed = compress("alpha\nBeta gamma\ndelta\nbeta\n", unfiltered());
    const char* patterns[] = {"beta"};
    const size_t lengths[] = {4};
    c_lines got;
    uint64_t count = 0;
    ASSERT_EQ(lumq_search(compressed.data(), compressed.size(), patterns, lengths, 1,
                          LUMQ_SEARCH_IGNORE_CASE, collect, &got, &count),
              LUMQ_OK);
    // Offsets count bytes of the expanded text, line feeds included: "alpha" and its feed take 6,
    // "Beta gamma" 11 more and "delta" 6 more, which puts "beta" at 23.
    EXPECT_EQ(got.lines, (std::vector<std::string>{"2:6:Beta gamma", "4:23:beta"}));
    EXPECT_EQ(count, 2u);
    c_lines first;
    first.stop_after = 1;
    ASSERT_EQ(lumq_search(compressed.data(), compressed.size(), patterns, lengths, 1,
                          LUMQ_SEARCH_INVERT, collect, &first, &count),
              LUMQ_OK);
    EXPECT_EQ(first.lines, (std::vector<std::string>{"1:0:alpha"}));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(lumq_search(compressed.data(), compressed.size(), patterns, lengths, 1, 64u, collect,
                          &got, nullptr),
              LUMQ_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(lumq_search("x\n", 2, patterns, lengths, 1, 0, collect, &got, nullptr),
              LUMQ_ERROR_NOT_COMPRESSED);
}

}  // namespace lumq
