// c_compressor: the compressor object of <lumq/lumq.h>, its progress events and the calls that
// write into a caller's buffer.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "byte_sink.h"
#include "c_guard.h"
#include "c_options.h"
#include "compressed_writer.h"
#include "embedding.h"
#include "engine_state.h"
#include "failure_codes.h"
#include "fatal.h"
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"
#include "progress_format.h"
#include "text_buffer.h"

// The engine is made at the first text, as the command makes it at its first file, and kept.
struct lumq_compressor {
    // Empty until compress_with first succeeds in making an engine here. It then stays, even after
    // a call that fails, until the compressor is freed.
    std::unique_ptr<lumq::engine_state> engine;
};

namespace lumq {

namespace {

// Hands every event to a C callback as a struct, with the command's lines it completes, and
// stops the compression the moment the callback asks: the failure unwinds the call, and each
// thing it made is released on the way out.
class event_forwarder : public progress_sink {
public:
    event_forwarder(lumq_progress_event_fn callback, void* context)
        : callback_(callback), context_(context) {}

    // Each override keeps one order: the printer runs first so that its text is in captured_, then
    // begin() takes the running counts, then the fields of this kind are set. send() comes last
    // because it may throw.
    void original_size(int32_t characters) override {
        printer_.original_size(characters);
        lumq_progress_event event = begin(LUMQ_PROGRESS_ORIGINAL_SIZE);
        event.value = characters;
        send(event);
    }
    void cleanup_count(const char* group, int32_t count) override {
        printer_.cleanup_count(group, count);
        lumq_progress_event event = begin(LUMQ_PROGRESS_CLEANUP);
        event.name = group;
        event.value = count;
        send(event);
    }
    void empty_slots(int count) override {
        printer_.empty_slots(count);
        lumq_progress_event event = begin(LUMQ_PROGRESS_EMPTY_SLOTS);
        event.value = count;
        send(event);
    }
    void step_begins(int32_t length, int32_t original_size) override {
        printer_.step_begins(length, original_size);
        // Counted before begin(), so the step's own event already carries its number: the first
        // step is 1, and events sent before it carry 0.
        ++step_;
        lumq_progress_event event = begin(LUMQ_PROGRESS_STEP);
        event.length = length;
        event.original_size = original_size;
        send(event);
    }
    void top_pair(unsigned first, unsigned second, int32_t benefit, uint32_t dropped) override {
        printer_.top_pair(first, second, benefit, dropped);
        lumq_progress_event event = begin(LUMQ_PROGRESS_PAIR);
        event.first = first;
        event.second = second;
        event.value = benefit;
        event.dropped = dropped;
        send(event);
    }
    void code_given_back(unsigned code, int32_t cost, const unsigned char* expansion,
                         size_t length) override {
        printer_.code_given_back(code, cost, expansion, length);
        // Raised before begin(), so the count in this event includes the code it reports.
        ++given_back_;
        lumq_progress_event event = begin(LUMQ_PROGRESS_GIVEN_BACK);
        event.code = code;
        event.value = cost;
        // The pointer goes out as it came in, without a copy, so a callback that wants the bytes
        // later has to copy them itself.
        event.bytes = expansion;
        event.bytes_length = length;
        send(event);
    }
    void recombined(int32_t count) override {
        printer_.recombined(count);
        // Adds the whole count, not one per call: calls with 3 and then 4 leave 7, and the second
        // event carries 7.
        recombinations_ += count;
        lumq_progress_event event = begin(LUMQ_PROGRESS_RECOMBINED);
        event.value = count;
        send(event);
    }
    void code_made(unsigned code, const unsigned char* expansion, size_t length) override {
        printer_.code_made(code, expansion, length);
        ++codes_made_;
        lumq_progress_event event = begin(LUMQ_PROGRESS_CODE_MADE);
        event.code = code;
        event.bytes = expansion;
        event.bytes_length = length;
        send(event);
    }
    void nearly_empty_slots(const unsigned char* values, size_t count) override {
        printer_.nearly_empty_slots(values, count);
        lumq_progress_event event = begin(LUMQ_PROGRESS_NEARLY_EMPTY);
        event.bytes = values;
        event.bytes_length = count;
        send(event);
    }
    void summary(const counters& totals) override {
        printer_.summary(totals);
        lumq_progress_event event = begin(LUMQ_PROGRESS_SUMMARY);
        // These two totals replace the running counts that begin() filled in; codes_given_back
        // keeps the forwarder's own count.
        event.codes_made = totals.codes_made;
        event.recombinations = totals.recombinations;
        send(event);
    }
    void length_mismatch(int32_t uncompressed_length, int64_t expanded_length) override {
        printer_.length_mismatch(uncompressed_length, expanded_length);
        lumq_progress_event event = begin(LUMQ_PROGRESS_LENGTH_MISMATCH);
        event.length = uncompressed_length;
        event.value = expanded_length;
        send(event);
    }

private:
    lumq_progress_event begin(lumq_progress_kind kind) const {
        // Value-initialised, so the fields a kind does not set reach the callback as zero or null
        // rather than as leftover stack bytes.
        lumq_progress_event event{};
        event.kind = kind;
        event.step = step_;
        event.codes_made = codes_made_;
        event.codes_given_back = given_back_;
        event.recombinations = recombinations_;
        return event;
    }

    // The complete lines captured go with the event; a line still open waits for the next.
    void send(lumq_progress_event& event) {
        // Cuts after the last newline. With "ab\ncd" captured, end is 2 and complete is 3: "ab\n"
        // goes out and "cd" stays for a later event. With no newline, complete is 0 and the event
        // carries an empty line, not a null one. Several complete lines go out together in one
        // event.
        const size_t end = captured_.rfind('\n');
        const size_t complete = end == std::string::npos ? 0 : end + 1;
        line_.assign(captured_, 0, complete);
        captured_.erase(0, complete);
        // Points into line_, which the next send() overwrites, so the text is good only for the
        // duration of the callback.
        event.line = line_.c_str();
        event.line_length = line_.size();
        // Any nonzero answer cancels. The throw passes through the compression to the catch in
        // compress_with, which returns it as a code.
        if (callback_(&event, context_) != 0) fatal(LUMQ_ERROR_CANCELLED);
    }

    lumq_progress_event_fn callback_;
    void* context_;
    // The counts start at zero and are never reset, so a forwarder serves one compression;
    // compress_with makes a new one for each call that has a callback.
    int32_t step_ = 0;
    int32_t codes_made_ = 0;
    int32_t given_back_ = 0;
    int32_t recombinations_ = 0;
    std::string captured_;
    std::string line_;
    // Has to stay declared after captured_: members are built in declaration order and destroyed
    // in reverse, so the string exists for as long as the printer holds its address.
    progress_formatter printer_{false, &captured_};
};

// Writes into a block known to be large enough.
class block_sink : public byte_sink {
public:
    // Keeps no capacity and checks none. compress_with works out the full size and settles the
    // block before it makes the sink.
    explicit block_sink(char* block) : at_(block) {}
    void write(const void* bytes, size_t count) override {
        // An empty write may come with a null pointer, which memcpy does not allow even for zero
        // bytes.
        if (count == 0) return;
        std::memcpy(at_, bytes, count);
        at_ += count;
    }

private:
    char* at_;
};

// Where a compression's bytes go: a block of the caller's, or one the call allocates.
struct destination {
    char** allocated = nullptr;  // where a block the call allocates goes; null: the caller's
    char* block = nullptr;       // the caller's, which may be null with no capacity
    // Read only when `allocated` is null. A result of exactly this many bytes still fits.
    size_t capacity = 0;
};

// One compression on `compressor`'s engine into `where`. No exception leaves.
lumq_error compress_with(lumq_compressor& compressor, const char* input, size_t input_size,
                         const lumq_options* options, const destination& where, size_t* output_size,
                         lumq_report* report, lumq_progress_event_fn progress,
                         void* progress_context) {
    // A null input is accepted when the size is 0 and then stands for empty text.
    if (input == nullptr && input_size > 0) return LUMQ_ERROR_INVALID_ARGUMENT;
    if (!reserved_clear(options)) return LUMQ_ERROR_INVALID_ARGUMENT;
    try {
        // Made inside the try so that running out of memory here becomes a code. If the
        // constructor throws, the pointer stays empty and the next call tries again.
        if (!compressor.engine) compressor.engine = std::make_unique<engine_state>();
        engine_state& engine = *compressor.engine;
        const std::string_view text_in =
            input_size == 0 ? std::string_view() : std::string_view(input, input_size);
        text_buffer text;
        compress_report made;
        // The forwarder lives only in this branch, so it is gone before any output is written.
        // Without a callback the engine gets a null sink and no lines are formatted.
        if (progress != nullptr) {
            event_forwarder events(progress, progress_context);
            compress_on_engine(text_in, settings_of(options), engine, text, &made, &events);
        } else {
            compress_on_engine(text_in, settings_of(options), engine, text, &made, nullptr);
        }
        // The exact length is known before a byte is written, so the block can be allocated in one
        // go, or a short one refused while still untouched.
        const size_t size = compressed_size(engine.definitions, text);
        char* block = where.block;
        if (where.allocated != nullptr) {
            // From malloc, because lumq_free releases it with free. The extra byte holds a NUL
            // that *output_size does not count, so a result of 120 bytes takes 121.
            block = static_cast<char*>(std::malloc(size + 1));
            if (block == nullptr) return LUMQ_ERROR_OUT_OF_MEMORY;
            block[size] = '\0';
            *where.allocated = block;
        } else if (size > where.capacity) {
            *output_size = size;
            // With a size of 120 and a capacity of 100 the caller gets this code and 120 in
            // *output_size, and can call again with enough room. The compression has run in full
            // by then and runs again on the retry.
            return LUMQ_ERROR_OUTPUT_TOO_SMALL;
        }
        block_sink sink(block);
        write_compressed(sink, engine.definitions, text);
        *output_size = size;
        // Reached only on success: a cancelled, failed or too small call leaves the caller's
        // report as it was.
        if (report != nullptr) fill_report(made, *report);
        return LUMQ_OK;
    } catch (...) {
        return code_of_current_exception();
    }
}

}  // namespace

}  // namespace lumq

extern "C" {

lumq_error lumq_compressor_new(lumq_compressor** compressor) {
    if (compressor == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *compressor = new (std::nothrow) lumq_compressor;
    // The nothrow form gives null instead of an exception, which must not cross into C. No engine
    // exists yet, so lack of memory for one shows up in the first compression instead.
    return *compressor == nullptr ? LUMQ_ERROR_OUT_OF_MEMORY : LUMQ_OK;
}

// Releases the engine too, if one was made. Null is allowed, as delete ignores it.
void lumq_compressor_free(lumq_compressor* compressor) { delete compressor; }

lumq_error lumq_compressor_compress(lumq_compressor* compressor, const char* input,
                                    size_t input_size, const lumq_options* options, char** output,
                                    size_t* output_size, lumq_report* report,
                                    lumq_progress_event_fn progress, void* progress_context) {
    // Only the output pointers are checked first. Once they are known to be good they are cleared,
    // so every later refusal, a null compressor included, leaves them saying "nothing".
    if (output == nullptr || output_size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    if (compressor == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    lumq::destination where;
    where.allocated = output;
    return lumq::compress_with(*compressor, input, input_size, options, where, output_size, report,
                               progress, progress_context);
}

lumq_error lumq_compressor_compress_into(lumq_compressor* compressor, const char* input,
                                         size_t input_size, const lumq_options* options,
                                         char* output, size_t capacity, size_t* output_size,
                                         lumq_report* report, lumq_progress_event_fn progress,
                                         void* progress_context) {
    // Without this pointer there is nowhere to report the length, neither on success nor when the
    // block is too small.
    if (output_size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *output_size = 0;
    // No block at all asks only for the length, which the failure gives.
    if (compressor == nullptr || (output == nullptr && capacity > 0))
        return LUMQ_ERROR_INVALID_ARGUMENT;
    lumq::destination where;
    where.block = output;
    where.capacity = capacity;
    return lumq::compress_with(*compressor, input, input_size, options, where, output_size, report,
                               progress, progress_context);
}

lumq_error lumq_compress_into(const char* input, size_t input_size, const lumq_options* options,
                              char* output, size_t capacity, size_t* output_size,
                              lumq_report* report, lumq_progress_event_fn progress,
                              void* progress_context) {
    if (output_size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *output_size = 0;
    // Lives on the stack for this call alone, so each call builds an engine and drops it on
    // return. A caller with many texts saves that by keeping a lumq_compressor.
    lumq_compressor compressor;
    return lumq_compressor_compress_into(&compressor, input, input_size, options, output, capacity,
                                         output_size, report, progress, progress_context);
}

size_t lumq_compress_bound(size_t input_size) {
    // Tested before the sum, so a huge size gives 0 rather than a wrapped, small bound. A caller
    // has to treat 0 as "too large", not as a buffer size.
    if (input_size > static_cast<size_t>(lumq::MAX_ORIGINAL_SIZE)) return 0;
    return input_size + lumq::COMPRESSED_HEADER_LIMIT + lumq::TEXT_SLACK;
}

}  // extern "C"
