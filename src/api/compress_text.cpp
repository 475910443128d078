// compress_text: preparation, then compression steps until nothing more pays, then the summary.
#include "compress_text.h"

#include "compress_step.h"
#include "cycle_record.h"
#include "fatal.h"
#include "prepare_text.h"

namespace lumq {

namespace {

// Reads the census as it stands, so the caller must refresh it from the live counts first.
void report_summary(const engine_state& engine, const run_context& run) {
    run.progress.empty_slots(count_empty_slots(engine.census));
    // Room for each value from 1 to 255; value 0 is left out of the loop, so `count` cannot pass
    // the end.
    unsigned char nearly_empty[255];
    size_t count = 0;
    for (unsigned v = 1; v < 256; ++v)
        if (engine.census.frequency[v] >= 1 && engine.census.frequency[v] <= 9)
            nearly_empty[count++] = static_cast<unsigned char>(v);
    run.progress.nearly_empty_slots(nearly_empty, count);
    run.progress.summary(run.totals);
}

}  // namespace

int32_t compress_loaded_text(text_buffer& text, engine_state& engine, const run_context& run) {
    prepare_text(text, run.options, run.progress, &engine.pool);
    // Taken after preparation, which may change the length: this is what every checked step must
    // expand back to.
    text.uncompressed_length = text.length;
    begin_compression(engine, text, run.options.threads);
    census_from_counts(engine.live, engine.census);
    run.progress.empty_slots(count_empty_slots(engine.census));

    int32_t steps = 0;
    for (;;) {
        // Counted before the step is tried, so the last, fruitless one is included: three steps
        // that pay and a fourth that does not return 4.
        ++steps;
        if (!compress_step(text, engine, run)) break;
        if (run.options.check) {
            const int64_t expanded = expanded_length(engine.definitions, text);
            if (expanded != text.uncompressed_length) {
                run.progress.length_mismatch(text.uncompressed_length, expanded);
                fatal(LUMQ_ERROR_LENGTH_MISMATCH);
            }
        }
        if (note_state(engine, text) == state_verdict::stop) break;
    }

    // The steps have changed the text since the first census, and the summary must describe the
    // final one.
    census_from_counts(engine.live, engine.census);
    report_summary(engine, run);
    return steps;
}

}  // namespace lumq
