// engine_harness: the fast pipeline on a prepared text, for comparison with the reference.
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "compressed_format.h"
#include "driver.h"

fast_outcome compress_prepared(const std::string& prepared, int32_t original_size,
                               const settings& options, counters& totals) {
    text_buffer text = make_text(prepared, original_size);
    settings unfiltered = options;
    unfiltered.filter = false;
    auto engine = std::make_unique<engine_state>();
    auto guard = std::make_unique<cycle_guard>();
    testing::internal::CaptureStdout();
    compress_loaded_text(text, unfiltered, totals, *engine, *guard);
    fast_outcome result;
    result.printed = testing::internal::GetCapturedStdout();
    string_sink sink;
    write_compressed(sink, engine->definitions, text);
    result.compressed = sink.data;
    return result;
}
