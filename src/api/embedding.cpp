// embedding: the in-memory interface, the same pipeline as the command's.
#include "embedding.h"

#include <memory>
#include <new>

#include "compress_text.h"
#include "compressed_writer.h"
#include "decompressor.h"
#include "fatal.h"
#include "line_range.h"
#include "load_text.h"
#include "text_reader.h"

namespace lumq {

// Programs built against 1.2 pass these to the exported functions: their layout is fixed.
static_assert(sizeof(settings) == 12 && sizeof(counters) == 12 && sizeof(compress_report) == 28,
              "the C++ structs of ABI 1 have changed");

namespace {

// Callers catch one exception type, whatever ran out.
template <typename Work>
std::string reporting_memory_as_failure(Work work) {
    // Only std::bad_alloc is translated; any other exception passes through unchanged. The output
    // lives inside the try, so a failure discards what was written and the caller gets the whole
    // result or none. Nothing is returned after fatal, so it must not come back.
    try {
        string_sink output;
        work(output);
        return std::move(output.data);
    } catch (const std::bad_alloc&) {
        fatal(LUMQ_ERROR_OUT_OF_MEMORY);
    }
}

// A caller's settings made ones the stages accept, as the command's option scan makes them.
settings within_limits(settings options) {
    // Works on a copy, leaving the caller's settings as they were. A thread count of 0 or -3
    // becomes 1, and a line limit outside the range moves to the nearer end.
    if (options.line_limit < MIN_LINE_LIMIT) options.line_limit = MIN_LINE_LIMIT;
    if (options.line_limit > MAX_LINE_LIMIT) options.line_limit = MAX_LINE_LIMIT;
    if (options.threads < 1) options.threads = 1;
    return options;
}

}  // namespace

int32_t compress_on_engine(std::string_view input, const settings& options, engine_state& engine,
                           text_buffer& text, compress_report* report, progress_sink* progress) {
    // Stands in when no sink is given, so the stages can report without testing for null.
    progress_sink silent;
    progress_sink& sink = progress != nullptr ? *progress : silent;
    const settings accepted = within_limits(options);
    load_text_from_memory(input, text, sink);
    counters totals;
    const int32_t steps = compress_loaded_text(text, engine, run_context{accepted, totals, sink});
    // Reached only when compression succeeds; after an exception the caller's report is untouched.
    if (report != nullptr) {
        report->original_size = text.original_size;
        report->uncompressed_length = text.uncompressed_length;
        // By now `text.length` is the length after the last step, while `uncompressed_length` was
        // fixed after preparation and `original_size` on loading.
        report->compressed_length = text.length;
        report->steps = steps;
        report->totals = totals;
    }
    return steps;
}

// Each call has an engine and text of its own, so calls share no state through them. `output` is
// first touched by write_compressed, after the last step, so a failed compression writes nothing
// to it.
void compress_into(std::string_view input, const settings& options, compress_report* report,
                   progress_sink* progress, byte_sink& output) {
    auto engine = std::make_unique<engine_state>();
    text_buffer text;
    compress_on_engine(input, options, *engine, text, report, progress);
    write_compressed(output, engine->definitions, text);
}

// Writes while it expands, so `output` may already hold text when a failure is thrown; expand
// hides this by dropping its string.
void expand_into(std::string_view compressed, byte_sink& output) {
    text_reader reader;
    reader.memory = compressed;
    decompress_stream(reader, output);
}

void expand_lines_into(std::string_view compressed, size_t first_line, size_t count,
                       byte_sink& output) {
    expand_line_range(compressed, first_line, count, output);
}

std::string compress(std::string_view input, const settings& options, compress_report* report,
                     progress_sink* progress) {
    return reporting_memory_as_failure(
        [&](byte_sink& output) { compress_into(input, options, report, progress, output); });
}

std::string expand(std::string_view compressed) {
    return reporting_memory_as_failure([&](byte_sink& output) { expand_into(compressed, output); });
}

std::string expand_lines(std::string_view compressed, size_t first_line, size_t count) {
    return reporting_memory_as_failure(
        [&](byte_sink& output) { expand_lines_into(compressed, first_line, count, output); });
}

}  // namespace lumq
