// The whole pipeline in memory: what comes back is the prepared text, as the plain model of the
// preparation makes it, under every option set.
#include <gtest/gtest.h>

#include <string>

#include "cleanups.h"
#include "compress_file.h"
#include "compress_text.h"
#include "entry.h"
#include "load_text.h"
#include "lumq/lumq.hpp"
#include "option_scanner.h"
#include "prepare_text.h"
#include "progress_printer.h"
#include "reflow.h"
#include "replace_all.h"
#include "support/preparation_model.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

// Each sample runs under all four pairings of filter and resubstitute. The model is given the
// filter flag and line limit but not resubstitute, so that option may change the compressed bytes
// but never the expanded text.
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
                const std::string expected =
                    model_prepared_text(content, filter, options.line_limit);
                EXPECT_EQ(lumq::expand(compressed), expected);
                if (!filter) {
                    EXPECT_EQ(expected, content);  // the samples hold no CR or Ctrl-Z
                }
                // The report was filled by the first compress call. The bound is strict: a text of
                // 1000 bytes must come out at 749 or fewer.
                EXPECT_LT(report.compressed_length, report.uncompressed_length * 3 / 4);
                // A second run without a report must give identical bytes, so the output depends
                // on neither the run nor the request for a report.
                EXPECT_EQ(lumq::compress(content, options), compressed);
            }
        }
    }
}

TEST(Pipeline, ProgressGoesToTheSinkAloneAndChangesNothing) {
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    const settings options;
    std::string printed;
    progress_printer progress(false, &printed);
    // This run stays outside the stdout capture below, which therefore covers only the call
    // without a sink.
    const std::string with_progress = lumq::compress(texts[0].second, options, nullptr, &progress);
    // Without a sink the library writes nothing at all to its host's standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(lumq::compress(texts[0].second, options), with_progress);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(printed.rfind("original size: ", 0), 0u);
    EXPECT_NE(printed.find("compressions:"), std::string::npos);
}

TEST(Pipeline, FailuresReachTheCallerAsOneException) {
    settings options;
    options.quiet = true;
    try {
        // The explicit length keeps the NUL and the b; built from the bare literal, the string
        // would stop at "a".
        lumq::compress(std::string("a\0b", 3), options);
        ADD_FAILURE();
    } catch (const lumq::failure& failure) {
        EXPECT_STREQ(failure.what(), "input file holds a NUL byte");
    }
    try {
        // Text that was never compressed must be told apart by the exception's flag, not by its
        // message.
        lumq::expand("plain text\n");
        ADD_FAILURE();
    } catch (const lumq::failure& failure) {
        EXPECT_TRUE(failure.not_compressed());
    }
}

}  // namespace

}  // namespace lumq
