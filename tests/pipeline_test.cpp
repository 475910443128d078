// The whole pipeline in memory: what comes back is the prepared text, under every option set.
#include <gtest/gtest.h>

#include <string>

#include "cleanups.h"
#include "driver.h"
#include "lumq.h"
#include "support/sample_texts.h"

namespace {

std::string prepared_text(const std::string& input, const settings& options) {
    text_buffer text;
    load_text_from_memory(input, text, options);
    if (options.filter) {
        apply_cleanups(text, options);
        reflow_text(text, options);
    }
    return std::string(reinterpret_cast<const char*>(text.bytes()), static_cast<size_t>(text.length));
}

TEST(Pipeline, EverySampleComesBackAsItsPreparedText) {
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& [name, content] : texts) {
        for (const bool filter : {true, false}) {
            for (const bool resubstitute : {false, true}) {
                SCOPED_TRACE(name + (filter ? "" : " -n") + (resubstitute ? " -r" : ""));
                settings options;
                options.quiet = true;
                options.check = true;
                options.filter = filter;
                options.resubstitute = resubstitute;
                options.line_limit = 72;
                lumq::compress_report report;
                const std::string compressed = lumq::compress(content, options, &report);
                const std::string expected = prepared_text(content, options);
                EXPECT_EQ(lumq::expand(compressed), expected);
                if (!filter) {
                    EXPECT_EQ(expected, content);  // the samples hold no CR or Ctrl-Z
                }
                EXPECT_LT(report.compressed_length, report.uncompressed_length * 3 / 4);
                EXPECT_EQ(lumq::compress(content, options), compressed);
            }
        }
    }
}

TEST(Pipeline, QuietChangesNothingButTheOutput) {
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    settings loud;
    settings quiet;
    quiet.quiet = true;
    testing::internal::CaptureStdout();
    const std::string with_progress = lumq::compress(texts[0].second, loud);
    const std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(lumq::compress(texts[0].second, quiet), with_progress);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(printed.find("compressions:"), std::string::npos);
}

TEST(Pipeline, FailuresReachTheCallerAsOneException) {
    settings options;
    options.quiet = true;
    try {
        lumq::compress(std::string("a\0b", 3), options);
        ADD_FAILURE();
    } catch (const lumq::failure& failure) {
        EXPECT_STREQ(failure.what(), "input file holds a NUL byte");
    }
    try {
        lumq::expand("plain text\n");
        ADD_FAILURE();
    } catch (const lumq::failure& failure) {
        EXPECT_TRUE(failure.not_compressed());
    }
}

}  // namespace
