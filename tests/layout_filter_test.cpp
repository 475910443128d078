// Layout filter: the fixed cases, the shape guarantees on random input, block feeding in place,
// and the report of a corrupt state.
#include "layout_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "entry.h"
#include "fatal.h"
#include "support/preparation_model.h"
#include "support/text_fixture.h"

namespace lumq {

namespace {

text_buffer make_buffer(size_t file_size) {
    text_buffer text;
    EXPECT_TRUE(reserve_text(text, file_size + TEXT_SLACK));
    text.original_size = static_cast<int32_t>(file_size);
    return text;
}

void feed_end(text_buffer& text) {
    for (int i = 0; i < 3; ++i) {
        filter_char(text, 10);
    }
    text.length = text.fill_cursor;
}

// Loads a file the way the loader does: one byte at a time, carriage returns left out, then
// the three closing newlines.
std::string filter_bytewise(const std::string& file) {
    text_buffer text = make_buffer(file.size());
    text.filter_state = PARAGRAPH_START;
    text.fill_cursor = 0;
    for (unsigned char byte : file) {
        if (byte != 13) {
            filter_char(text, byte);
        }
    }
    feed_end(text);
    EXPECT_EQ(text.filter_state, PARAGRAPH_START);
    return text_of(text);
}

// Loads a file read whole into the block and filtered in place, in chunks of `chunk` bytes fed
// from where each lies in the file.
std::string filter_in_place(const std::string& file, size_t chunk) {
    text_buffer text = make_buffer(file.size());
    std::memcpy(text.bytes(), file.data(), file.size());
    text.filter_state = PARAGRAPH_START;
    text.fill_cursor = 0;
    for (size_t at = 0; at < file.size(); at += chunk) {
        filter_block(text, text.bytes() + at, std::min(chunk, file.size() - at));
    }
    feed_end(text);
    return text_of(text);
}

TEST(LayoutFilter, TransitionCases) {
    struct filter_case {
        const char* file;
        const char* text;
    };
    const filter_case cases[] = {
        {"", ""},
        {"  \n \n\n   \n", ""},
        {"abc", "abc\n\n"},
        {"abc\n", "abc\n\n"},
        {"abc\n\n\n\n", "abc\n\n"},
        {"abc   ", "abc\n\n"},
        {"  abc  \n\n\n\n  def", "abc\n\ndef\n\n"},
        {"line one\n  indented", "line one\n\nindented\n\n"},
        {"one  two   three", "one two three\n\n"},
        {"a \n \n b", "a\n\nb\n\n"},
        {"a\r\nb", "a\nb\n\n"},
        {"exam-\nple", "example\n\n"},
        {"exam- \n  ple", "example\n\n"},
        {"Az-\nZa", "AzZa\n\n"},
        {"well-known", "well-known\n\n"},
        {"well- known", "well-known\n\n"},
        {"a- - b", "a-- b\n\n"},
        {"a - b", "a - b\n\n"},
        {"a--b", "a--b\n\n"},
        {"page-\n\nnext", "page-\n\nnext\n\n"},
        {"word-\n12", "word-\n12\n\n"},
        {"word-\n-x", "word-\n-x\n\n"},
        {"a-\n b", "ab\n\n"},
        {"12-\n34", "12-\n34\n\n"},
        {"@[`{-\nx", "@[`{-\nx\n\n"},  // the bytes around the letter ranges are not letters
        {"end-", "end-\n\n"},
        {"end- ", "end-\n\n"},
        {"end-\n  ", "end-\n\n"},
        {"a\n\tb", "a\n\tb\n\n"},
        {"\tb", "\tb\n\n"},
        {"\x82-\nb", "\x82-\nb\n\n"},
        {"x\x82 \xC4y", "x\x82 \xC4y\n\n"},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
        EXPECT_EQ(filter_bytewise(c.file), c.text);
        EXPECT_EQ(filter_in_place(c.file, 3), c.text);
    }
}

// Random files over the bytes the filter treats specially: the text is the plain transition
// table's, it keeps the promises the later stages build on, and feeding blocks in place matches
// feeding single bytes.
TEST(LayoutFilter, RandomFilesKeepTheShapeAndTheOtherBytes) {
    const std::string alphabet = std::string(" \n-\r\taZk19.\x82\xC4") + '\0';
    std::mt19937 rng(20240611);
    for (int round = 0; round < 2000; ++round) {
        std::string file;
        const size_t size = rng() % 60;
        for (size_t i = 0; i < size; ++i) {
            // Spaces, newlines and hyphens are drawn more often so that long runs occur.
            const unsigned pick = rng() % 24;
            file += pick < 10 ? " \n-"[pick % 3] : alphabet[pick % alphabet.size()];
        }
        SCOPED_TRACE(testing::PrintToString(file));
        const std::string text = filter_bytewise(file);
        for (size_t chunk : {size_t{1}, size_t{7}, file.size() + 1}) {
            ASSERT_EQ(filter_in_place(file, chunk), text);
        }

        // Byte for byte, hyphens and all, the transition table read plainly.
        ASSERT_EQ(text, model_layout_filter(file));

        std::string kept_in_file;
        size_t fed = 0;
        for (char c : file) {
            fed += c != '\r';
            if (c != ' ' && c != '\n' && c != '-' && c != '\r') {
                kept_in_file += c;
            }
        }
        std::string kept_in_text;
        for (char c : text) {
            if (c != ' ' && c != '\n' && c != '-') {
                kept_in_text += c;
            }
        }
        EXPECT_EQ(kept_in_text, kept_in_file);
        // A hyphen goes only where it joins a word broken at a line end.
        const auto hyphens = [](const std::string& s) {
            return std::count(s.begin(), s.end(), '-');
        };
        EXPECT_LE(hyphens(text), hyphens(file));
        EXPECT_LE(text.size(), fed + 2);
        if (kept_in_file.empty() && file.find('-') == std::string::npos) {
            EXPECT_EQ(text, "");
            continue;
        }
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
        EXPECT_NE(text[text.size() - 3], '\n');
        EXPECT_NE(text[text.size() - 3], ' ');
        EXPECT_NE(text[0], '\n');
        EXPECT_NE(text[0], ' ');
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ') {
                EXPECT_TRUE(i > 0 && i + 1 < text.size());
                EXPECT_TRUE(text[i - 1] != ' ' && text[i - 1] != '\n');
                EXPECT_TRUE(text[i + 1] != ' ' && text[i + 1] != '\n');
            }
        }
    }
}

// The stage prints nothing: the state and the byte travel in the failure, and the command
// writes them before its message.
TEST(LayoutFilter, CorruptStateIsReportedAndWritesNothing) {
    const struct {
        uint8_t state;
        std::vector<unsigned char> input;  // one byte for filter_char, else a block
        const char* report;
    } cases[] = {
        {7, {200}, "state: 7 character: 200\n"},
        // Carriage returns are not fed, so the report names the first byte that would be.
        {255, {13, 'x', 'y'}, "state: 255 character: 120\n"},
    };
    for (const auto& c : cases) {
        text_buffer text = make_buffer(8);
        text.fill_cursor = 2;
        text.filter_state = c.state;
        testing::internal::CaptureStderr();
        try {
            if (c.input.size() == 1)
                filter_char(text, c.input[0]);
            else
                filter_block(text, c.input.data(), c.input.size());
            ADD_FAILURE() << "no failure for state " << int{c.state};
        } catch (const coded_failure& failure) {
            EXPECT_EQ(failure.code(), LUMQ_ERROR_LAYOUT_FILTER);
            EXPECT_STREQ(failure.what(), "process state machine failure");
            EXPECT_EQ(failure.report(), c.report);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(text.fill_cursor, 2);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(report_failure(coded_failure(LUMQ_ERROR_LAYOUT_FILTER, "state: 7 character: 200\n")),
              255);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "state: 7 character: 200\nlumq abandoned: process state machine failure\n");
}

}  // namespace

}  // namespace lumq
