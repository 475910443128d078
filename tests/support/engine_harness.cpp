// engine_harness: the fast pipeline on a prepared text, for comparison with the reference.
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "byte_sink.h"
#include "compress_text.h"
#include "compressed_writer.h"
#include "literal_engine.h"
#include "progress_printer.h"

namespace lumq {

fast_outcome compress_prepared(const std::string& prepared, int32_t original_size,
                               const settings& options, counters& totals,
                               const share_limits& replace_shares) {
    text_buffer text = make_text(prepared, original_size);
    // compress_loaded_text would otherwise filter a text that is already prepared; switching it
    // off in a copy leaves the caller's options as they were.
    settings unfiltered = options;
    unfiltered.filter = false;
    auto engine = std::make_unique<engine_state>();
    engine->replace_shares = replace_shares;
    fast_outcome result;
    // Holds a pointer into result, which therefore has to be declared first and outlive it.
    progress_printer progress(options.quiet, &result.printed);
    compress_loaded_text(text, *engine, run_context{unfiltered, totals, progress});
    string_sink sink;
    // Must follow the compression, which fills the definitions and shortens the text in place.
    write_compressed(sink, engine->definitions, text);
    result.compressed = sink.data;
    return result;
}

void expect_engine_matches_reference(const std::string& prepared, const settings& options,
                                     const share_limits& replace_shares) {
    counters fast_totals, literal_totals;
    // Serves as original size too, in both runs; the text must stay below 2 GiB to fit.
    const int32_t size = static_cast<int32_t>(prepared.size());
    const fast_outcome fast =
        compress_prepared(prepared, size, options, fast_totals, replace_shares);
    const literal::outcome expected = literal::compress(prepared, size, options, literal_totals);
    // A mismatch returns from this function only, so the caller's test goes on.
    ASSERT_EQ(fast.printed, expected.printed);
    ASSERT_EQ(fast.compressed, expected.compressed);
    // Equal bytes could still share an error, so they must also expand back.
    EXPECT_EQ(lumq::expand(fast.compressed), prepared);
}

}  // namespace lumq
