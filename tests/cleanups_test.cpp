// replace_all and the cleanup folds: fixed cases, agreement with the plain step-by-step method
// on random and real texts, and the statistics lines.
#include "cleanups.h"
#include "prepare_text.h"
#include "progress_printer.h"
#include "reflow.h"
#include "replace_all.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/literal_replace_all.h"
#include "support/text_fixture.h"

namespace lumq {

namespace {

// The cast reads the characters as unsigned, so bytes above 0x7F such as \xC4 keep their value.
// The pointer is valid only while the string lives and is unchanged.
const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Lengths go along with the pointers, so an empty replacement needs no special form: it is simply
// a length of 0, and each occurrence is deleted.
int32_t replace(text_buffer& text, const std::string& search, const std::string& replacement) {
    return replace_all(text, bytes_of(search), search.size(), bytes_of(replacement),
                       replacement.size());
}

TEST(ReplaceAll, ResumesAtTheReplacementNeverBefore) {
    // The count is part of the expectation because two ways of resuming can leave the same text
    // after a different number of steps, and the statistics lines are built from such counts.
    struct replace_case {
        std::string text, search, replacement, result;
        int32_t count;
    };
    // In the first row, ". . ." becomes ".. ." and the search resumes at the start of the new
    // "..", where its second point, the space and the last point form ". ." again; that gives
    // "..." after 2 replacements. In "xxxxx" each replacement removes one x and resumes on the one
    // just written, so 5 bytes shrink to 1 in 4 steps.
    const replace_case cases[] = {
        {". . .", ". .", "..", "...", 2},
        {"...", "...", "..", "..", 1},
        {"xxxxx", "xx", "x", "x", 4},
        {"abbb", "ab", "ba", "bbba", 3},  // an equal-length replacement chains forward
        {"aabb", "ab", "b", "abb", 1},    // the "ab" closed up behind the replacement is left
        {"aab", "ab", "ba", "aba", 1},
        {"x-y--z", "-", "", "xyz", 3},
        {"", "ab", "a", "", 0},
        {"ab", "abc", "a", "ab", 0},  // an occurrence must lie wholly inside the text
        {"one two three two", "two", "2", "one 2 three 2", 2},
        {std::string("q\xFF\x01\xC4\xFFr") + "\xFF\x01\xC4", "\xFF\x01\xC4", "\xC8",
         "q\xC8\xFFr\xC8", 2},
    };
    for (const replace_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " " + testing::PrintToString(c.search) +
                     " -> " + testing::PrintToString(c.replacement));
        // The text is built anew for each row, because the replacement works in place.
        text_buffer text = make_text(c.text);
        EXPECT_EQ(replace(text, c.search, c.replacement), c.count);
        EXPECT_EQ(text_of(text), c.result);
        // The zero byte behind the text has to move along as the text shrinks; it is not counted
        // in the length.
        EXPECT_EQ(text.bytes()[text.length], 0);
    }
}

// Checks one replacement against the plain method on a copy of the same text.
void expect_same_as_literal(const std::string& content, const std::string& search,
                            const std::string& replacement) {
    // Both methods edit their buffer in place, so each gets its own copy.
    text_buffer fast = make_text(content);
    text_buffer plain = make_text(content);
    const int32_t fast_count = replace(fast, search, replacement);
    const int32_t plain_count = literal_replace_all(plain, bytes_of(search), search.size(),
                                                    bytes_of(replacement), replacement.size());
    ASSERT_EQ(fast_count, plain_count);
    ASSERT_EQ(text_of(fast), text_of(plain));
    ASSERT_EQ(fast.bytes()[fast.length], 0);
    // Every replacement shortens the text by the same amount: ". . ." with ". ." to ".." gives 5 -
    // 2 * (3 - 2) = 3. The unsigned subtraction requires a replacement no longer than its search
    // string, which all callers keep.
    ASSERT_EQ(
        static_cast<size_t>(fast.length),
        content.size() - static_cast<size_t>(fast_count) * (search.size() - replacement.size()));
}

// The alphabet must not be empty, since its size is the divisor. A length of 0 gives an empty
// string.
std::string random_string(std::mt19937& rng, const std::string& alphabet, size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        s += alphabet[rng() % alphabet.size()];
    }
    return s;
}

TEST(ReplaceAll, AgreesWithThePlainMethodOnRandomTexts) {
    const std::string alphabet = ". *-x\xC4\xFF";
    // With a fixed seed the engine yields the same sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(7771);
    for (int round = 0; round < 20000; ++round) {
        // Patterns from a narrow alphabet meet the texts often and overlap with themselves.
        const std::string narrow = alphabet.substr(0, 2 + rng() % (alphabet.size() - 1));
        // The search string has 1 to 5 bytes and the replacement from 0 bytes up to that same
        // length, so texts shrink or keep their length but do not grow.
        const size_t search_length = 1 + rng() % 5;
        const std::string search = random_string(rng, narrow, search_length);
        std::string replacement;
        do {
            // A replacement equal to its search string would be found again at its own start
            // without end, because the search resumes there. Such a draw is repeated.
            replacement = random_string(rng, narrow, rng() % (search_length + 1));
        } while (replacement == search);
        // Long texts, short ones, and lengths about where short spans are walked byte by byte.
        const size_t text_length = round % 100 == 0 ? 5000 + rng() % 5000
                                   : round % 9 == 0 ? 200 + rng() % 120
                                                    : rng() % 120;
        // Every hundredth round has 5000 to 9999 bytes, other multiples of nine have 200 to 319,
        // and the rest 0 to 119, the empty text included. Round 900 fits both tests and counts as
        // long, since that one is asked first.
        const std::string content = random_string(rng, narrow, text_length);
        SCOPED_TRACE(testing::PrintToString(content) + " " + testing::PrintToString(search) +
                     " -> " + testing::PrintToString(replacement));
        expect_same_as_literal(content, search, replacement);
    }
}

// The project's own headers stand in for real text: the cleanup patterns, and strings of 2 to
// 15 bytes taken from the text and folded to one byte, as recombination does.
TEST(ReplaceAll, AgreesWithThePlainMethodOnRealTexts) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(LUMQ_SOURCE_DIR "/include")) {
        files.push_back(entry.path());
    }
    // Directory iteration has no specified order, and one random sequence runs on through all
    // files. Sorting gives each file the same draws on each run.
    std::sort(files.begin(), files.end());
    // Without any file the loop below would check nothing and still pass.
    ASSERT_FALSE(files.empty());
    const std::string fixed_patterns[][2] = {
        {". .", ".."},  {"...", ".."}, {"* *", "**"},  {"***", "**"}, {"---", "--"},
        {"--", "\xC4"}, {"  ", " "},   {"\n\n", "\n"}, {"e", "E"},    {"//", "/"},
    };
    std::mt19937 rng(4242);
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        const std::string content = read.str();
        SCOPED_TRACE(path.string());
        // The command refuses input with a NUL byte, so a file holding one would not be a fair
        // text here.
        ASSERT_EQ(content.find('\0'), std::string::npos);
        for (const auto& pattern : fixed_patterns) {
            expect_same_as_literal(content, pattern[0], pattern[1]);
        }
        // The length is 2 to 15, so with more than 20 bytes the difference below is at least 6: it
        // neither wraps around nor becomes a zero divisor, and the substring lies wholly inside
        // the text.
        for (int i = 0; i < 40 && content.size() > 20; ++i) {
            const size_t length = 2 + rng() % 14;
            const size_t at = rng() % (content.size() - length);
            // The code is 1 to 255, never the NUL byte. It may already occur in the text, which
            // the replacement has to cope with.
            const std::string code(1, static_cast<char>(1 + rng() % 255));
            expect_same_as_literal(content, content.substr(at, length), code);
        }
    }
}

TEST(Cleanups, FoldTableAndStatisticsLines) {
    struct cleanup_case {
        std::string before, after, printed;
    };
    // Counts add up over the rows of a group. ". . . ." loses its three spaces in 3 steps, and the
    // four points left shrink to two in 2 more, hence 5. "-----" shrinks to "--" in 3 steps and
    // then becomes one byte, hence 4. A group without any fold prints no line.
    const cleanup_case cases[] = {
        {". . .", "..", "ellipsis compressions: 3\n"},
        {".....", "..", "ellipsis compressions: 3\n"},
        {". . . .", "..", "ellipsis compressions: 5\n"},
        {". .. .", "..", "ellipsis compressions: 4\n"},
        {"Wait..", "Wait..", ""},
        {"a. b", "a. b", ""},
        {"end.", "end.", ""},
        {"* * *", "**", "star compressions: 3\n"},
        {"*****", "**", "star compressions: 3\n"},
        {"**", "**", ""},
        {"-----", "\xC4", "hyphen compressions: 4\n"},
        {"x -- y", "x \xC4 y", "hyphen compressions: 1\n"},
        {"-- --", "\xC4 \xC4", "hyphen compressions: 2\n"},
        {"- -", "- -", ""},
        {"\x1B\x08\x1C", "\x8A", "e-grave replacements: 1\n"},
        {"<130><130>", "\x82\x82", "e-acute replacements: 2\n"},
        {"<<130>>", "<\x82>", "e-acute replacements: 1\n"},
        {"caf\x1B\x02\x1C <130>", "caf\x82 \x82", "e-acute replacements: 2\n"},
        {"plain words only", "plain words only", ""},
        {"", "", ""},
        // Every group at once: the lines come in group order, whatever the order in the text.
        {"--- *** ... \x1B\x02\x1C \x1B\x08\x1C", "\xC4 ** .. \x82 \x8A",
         "e-grave replacements: 1\ne-acute replacements: 1\nellipsis compressions: 1\n"
         "star compressions: 1\nhyphen compressions: 2\n"},
    };
    for (const cleanup_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.before));
        // Quiet may hold back only the printed lines; the folded text has to be the same either
        // way.
        for (bool quiet : {false, true}) {
            text_buffer text = make_text(c.before);
            std::string printed;
            // The printer collects its lines in the string, so each run needs an empty one for the
            // exact comparison below.
            progress_printer progress(quiet, &printed);
            apply_cleanups(text, progress);
            EXPECT_EQ(text_of(text), c.after);
            EXPECT_EQ(text.bytes()[text.length], 0);
            EXPECT_EQ(printed, quiet ? "" : c.printed) << "quiet " << quiet;
        }
    }
}

}  // namespace

}  // namespace lumq
