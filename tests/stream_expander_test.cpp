// Streaming expansion: a compressed file fed in pieces of any size, down to one byte, must give
// the bytes and the failure of expanding it whole, whether its text is taken or handed to a
// callback.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lumq/lumq.h"
#include "lumq/reader.hpp"
#include "support/decompression_cases.h"
#include "support/expansion_capture.h"
#include "support/repository_file.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

// Feeds compressed files to the streaming expander in many piece sizes and requires the same text
// and failure code as whole expansion gives. For each file, one helper gets the expected results
// and builds the piece plans, and another runs each plan twice, once taking the text after each
// call and once through a callback. The inputs are prepared cases, compressed samples, rewritten
// samples and randomly damaged files. A last test drives the C++ class, where failures arrive as
// exceptions.
struct stream_outcome {
    std::string output;
    lumq_error failure = LUMQ_OK;
};

// The context is the string that collects the output; bytes are appended by length, so a NUL among
// them would be kept.
void append_output(const char* bytes, size_t length, void* context) {
    static_cast<std::string*>(context)->append(bytes, length);
}

// Feeds `file` in pieces whose sizes come from `sizes` (cycled), through a callback or taking
// the text after every call.
stream_outcome stream(const std::string& file, const std::vector<size_t>& sizes,
                      bool with_callback) {
    stream_outcome result;
    lumq_stream_expander* expander = nullptr;
    // With a callback the expander holds a pointer into result, so it is freed before result is
    // returned.
    EXPECT_EQ(lumq_stream_expander_new(with_callback ? append_output : nullptr,
                                       with_callback ? &result.output : nullptr, &expander),
              LUMQ_OK);
    const auto take = [&] {
        const char* bytes = nullptr;
        size_t size = 0;
        EXPECT_EQ(lumq_stream_expander_take(expander, &bytes, &size), LUMQ_OK);
        result.output.append(bytes, size);
    };
    size_t at = 0;
    // Each size must be at least 1, or the position would not advance. An empty file skips the
    // loop and goes straight to finish.
    for (size_t k = 0; at < file.size() && result.failure == LUMQ_OK; ++k) {
        const size_t size = std::min(sizes[k % sizes.size()], file.size() - at);
        result.failure = lumq_stream_expander_feed(expander, file.data() + at, size);
        // Taken even when the feed has just failed, because the text expanded before the damage is
        // part of the outcome being compared.
        if (!with_callback) take();
        at += size;
    }
    // Finish can fail too, on a file that ends too early, and can release more text, so a last
    // take follows it.
    if (result.failure == LUMQ_OK) result.failure = lumq_stream_expander_finish(expander);
    if (!with_callback) take();
    lumq_stream_expander_free(expander);
    return result;
}

void expect_same_as_whole(const std::string& file, std::mt19937& random) {
    char* whole = nullptr;
    size_t whole_size = 0;
    // Only the failure code is used from this call. The expected text comes from expand_capturing,
    // as it must also be known for files that fail.
    const lumq_error expected = lumq_expand(file.data(), file.size(), &whole, &whole_size);
    lumq_free(whole);
    const expansion_outcome full = expand_capturing(file);
    // The sizes repeat in a cycle, so {3, 1} alternates between the two, while the last plan
    // exceeds the file and is clipped to a single piece.
    std::vector<std::vector<size_t>> plans = {{1}, {2}, {3, 1}, {4096}, {file.size() + 1}};
    for (int r = 0; r < 3; ++r) {
        std::vector<size_t> sizes;
        // Mixes short pieces of 1 to 17 bytes with pieces of up to 70000, about half of each.
        for (int k = 0; k < 64; ++k) sizes.push_back(1 + random() % (random() % 2 ? 17 : 70000));
        plans.push_back(sizes);
    }
    for (const auto& sizes : plans) {
        for (const bool with_callback : {false, true}) {
            SCOPED_TRACE("first piece " + std::to_string(sizes[0]) +
                         (with_callback ? ", callback" : ", taken"));
            const stream_outcome got = stream(file, sizes, with_callback);
            // ASSERT leaves this function only: the remaining plans for the file are skipped, but
            // the caller goes on to its next file.
            ASSERT_EQ(got.failure, expected);
            ASSERT_EQ(got.output, full.output);
        }
    }
}

TEST(StreamExpander, GivesWhatWholeExpansionGivesWhateverThePieces) {
    std::mt19937 random(3);
    for (const decompression_case& c : decompression_cases()) {
        SCOPED_TRACE(c.name);
        expect_same_as_whole(c.file, random);
    }
    settings unfiltered;
    unfiltered.filter = false;
    for (const auto& [name, text] : sample_texts()) {
        SCOPED_TRACE(name);
        const std::string compressed = compress(text, unfiltered);
        expect_same_as_whole(compressed, random);
        // Rewritten line ends (carriage returns from the middle on) and a Ctrl-Z near the end.
        std::string rewritten = compressed.substr(0, compressed.size() / 2);
        // Each line feed in the second half gains a carriage return before it, so the file changes
        // its line ends midway. Whether it still expands is not asserted, only that both ways
        // agree.
        for (size_t i = rewritten.size(); i < compressed.size(); ++i) {
            if (compressed[i] == '\n') rewritten += '\r';
            rewritten += compressed[i];
        }
        // Needs at least 100 bytes; with fewer the position would wrap around and insert would
        // throw.
        rewritten.insert(rewritten.size() - 100, 1, '\x1a');
        expect_same_as_whole(rewritten, random);
    }
}

TEST(StreamExpander, AgreesWithWholeExpansionOnRandomDamage) {
    std::mt19937 random(17);
    const std::string base = repository_file("samples/sample.txt");
    const char damage[] = {'\0', '\n', '\r', '\x1a', 'e'};
    settings unfiltered;
    unfiltered.filter = false;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string file = compress(base.substr(random() % base.size(), 300), unfiltered);
        // Overwrites in place, so the length stays the same. A hit may fall in the header or the
        // text, repeat a position or write the byte already there, so some rounds may carry less
        // damage.
        for (int e = 0; e < 3; ++e) file[random() % file.size()] = damage[random() % 5];
        expect_same_as_whole(file, random);
    }
}

TEST(StreamExpander, TheCppClassGivesTheTextAndTheFailure) {
    const std::string compressed = compress(repository_file("samples/sample.txt"), settings{});
    stream_expander streaming;
    std::string text;
    // The pieces ignore line and header borders; substr shortens the last one.
    for (size_t at = 0; at < compressed.size(); at += 1000)
        text += streaming.feed(std::string_view(compressed).substr(at, 1000));
    text += streaming.finish();
    EXPECT_EQ(text, expand(compressed));

    stream_expander damaged;
    // The explicit length keeps the NUL and the "c" after it; without it the string would end at
    // "ab".
    const std::string with_nul = header_with({}) + std::string("ab\0c", 4);
    try {
        damaged.feed(with_nul);
        FAIL() << "a NUL in the text is a failure";
    } catch (const failure& caught) {
        EXPECT_STREQ(caught.what(), "corrupt compressed file");
        // The throwing feed returns nothing, so the text expanded before the NUL is fetched from
        // the object instead.
        EXPECT_EQ(damaged.taken_before(), "ab");
    }
    stream_expander plain;
    try {
        plain.feed("just a text\n");  // its first line ends: it is not the magic line
        FAIL() << "a text is not a compressed file";
    } catch (const failure& caught) {
        EXPECT_TRUE(caught.not_compressed());
    }
    stream_expander header_only;
    // A short header is no failure while more bytes may still come, so feed accepts it and gives
    // no text; only finish can tell that it is incomplete.
    EXPECT_EQ(header_only.feed("!!Compressed!!\n\n\n"), "");
    EXPECT_THROW(header_only.finish(), failure);  // the header ended early
}

}  // namespace

}  // namespace lumq
