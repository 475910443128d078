// The cleanup table is the one place a fold is named: a build of the preparation that adds rows
// to it (extra_cleanup_rows.h) folds them, at every vector level, with nothing else changed.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "cleanup_table.h"
#include "cleanups.h"
#include "fold_scan.h"
#include "text_buffer.h"
#include "vector_features.h"

namespace lumq {

namespace {

struct count_sink : progress_sink {
    std::map<std::string, int32_t> counts;
    void cleanup_count(const char* group, int32_t count) override { counts[group] += count; }
};

std::string cleaned(const std::string& content, count_sink& sink) {
    text_buffer text;
    if (!reserve_text(text, content.size() + TEXT_SLACK + 1)) std::abort();
    std::memcpy(text.bytes(), content.data(), content.size());
    text.length = static_cast<int32_t>(content.size());
    apply_cleanups(text, sink);
    return std::string(reinterpret_cast<const char*>(text.bytes()),
                       static_cast<size_t>(text.length));
}

TEST(AddedCleanupRow, IsFoundAndFoldedAtEveryVectorLevel) {
    ASSERT_STREQ(CLEANUP_TABLE[std::size(CLEANUP_TABLE) - 2].search, "+=+");
    for (const unsigned char byte : {'+', '=', '~'}) EXPECT_TRUE(may_take_part_in_fold(byte));
    // Long enough for the vector paths, the rows far apart and at the very end.
    std::string input;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::string plain = "words between " + std::string(i % 40, 'x') + " ";
        input += plain + (i % 2 == 0 ? "+=+" : "~~");
        expected += plain + (i % 2 == 0 ? "#" : "%");
    }
    for (const vector_features features :
         {0u, 0u + VECTOR_SSE2, 0u + (VECTOR_SSE2 | VECTOR_AVX2)}) {
        if ((features & ~cpu_vector_features()) != 0) continue;
        limit_vector_features(features);
        SCOPED_TRACE("vector features " + std::to_string(features));
        const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
        EXPECT_EQ(find_fold_candidate(bytes, 0, input.size()), input.find("+=+"));
        EXPECT_EQ(find_fold_candidate(bytes, input.find("+=+") + 1, input.size()),
                  input.find("~~"));
        count_sink sink;
        EXPECT_EQ(cleaned(input, sink), expected);
        EXPECT_EQ(sink.counts, (std::map<std::string, int32_t>{{"star compressions", 150},
                                                               {"hyphen compressions", 150}}));
        // A two-byte row needs only its two bytes, even at the text's end.
        count_sink end_sink;
        EXPECT_EQ(cleaned("a ~~", end_sink), "a %");
    }
    limit_vector_features(cpu_vector_features());
}

}  // namespace

}  // namespace lumq
