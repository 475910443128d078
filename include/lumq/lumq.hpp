// lumq: the interface for programs that embed the compressor.
//
// Everything lives in namespace lumq. The library never prints and never exits: progress goes
// to the progress_sink a caller passes (none: silent), and every failure is thrown as
// lumq::failure carrying the message the command would print. The library keeps no state
// between calls, so separate calls may run at once on any number of threads, each giving the
// bytes it would give alone; a progress_sink is called on the thread that made the call.
// The C interface, <lumq/lumq.h>, runs the same code.
//
// ABI: a struct passed to a function the shared library exports keeps the layout it was released
// with for as long as the soname is 1, and gains no field (settings, counters, compress_report:
// 1.2's, which the library's build checks). A newer choice comes with a struct and function of
// its own, or, as lumq::compressor does, inline in this header over the C interface, whose
// structs keep room for fields to come, adding no C++ name or layout to the shared library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumq.h"
#include "lumq_api.h"

namespace lumq {

constexpr int32_t MIN_LINE_LIMIT = 40;
constexpr int32_t MAX_LINE_LIMIT = 250;

// The option values of one run, fixed once they are chosen.
struct settings {
    int32_t line_limit = MAX_LINE_LIMIT;  // reflow width, kept within MIN..MAX_LINE_LIMIT
    bool check = false;                   // verify the expanded length after every step
    bool resubstitute = false;            // give back every code that saves less than the top pair
    bool filter = true;   // normalise layout, fold cleanups and reflow before compressing
    bool quiet = false;   // the command's -q: its progress lines are left out
    int32_t threads = 1;  // threads a step may use; the output is the same whatever the count
};

// Run totals; the command keeps them over every file of the process.
struct counters {
    int32_t codes_made = 0;       // codes made
    int32_t give_back_steps = 0;  // steps in which codes were given back
    int32_t recombinations = 0;   // occurrences replaced by recombination
};

// The one exception type: its what() is the message the command prints after "lumq abandoned:".
// `not_compressed` marks input that lacks the magic line, which the command reports on standard
// output as "not a compressed file", without the prefix.
class LUMQ_API failure : public std::runtime_error {
public:
    explicit failure(const std::string& message, bool not_compressed = false)
        : std::runtime_error(message), not_compressed_(not_compressed) {}
    bool not_compressed() const { return not_compressed_; }

private:
    bool not_compressed_;
};

// What compression tells while it runs, in the order it happens. Every method does nothing by
// default, so a sink overrides only what it wants; byte strings are not NUL-terminated.
class LUMQ_API progress_sink {
public:
    virtual ~progress_sink() = default;
    // The input as read, before any preparation.
    virtual void original_size(int32_t characters) { (void)characters; }
    // A group of cleanup folds that changed something (e.g. "hyphen compressions").
    virtual void cleanup_count(const char* group, int32_t count) { (void)group, (void)count; }
    // Byte values 1..255 absent from the text: once before the first step, once after the last.
    virtual void empty_slots(int count) { (void)count; }
    // Start of a step: the compressed text's length now, against the input's size.
    virtual void step_begins(int32_t length, int32_t original_size) {
        (void)length, (void)original_size;
    }
    // The step's most frequent pair, what replacing it would save, and the occurrences the pair
    // table had no room for.
    virtual void top_pair(unsigned first, unsigned second, int32_t benefit, uint32_t dropped) {
        (void)first, (void)second, (void)benefit, (void)dropped;
    }
    // A code given back because it saves less than `cost` allows.
    virtual void code_given_back(unsigned code, int32_t cost, const unsigned char* expansion,
                                 size_t length) {
        (void)code, (void)cost, (void)expansion, (void)length;
    }
    // Occurrences replaced again after codes were given back (only called when not zero).
    virtual void recombined(int32_t count) { (void)count; }
    // A new code and the plain text it stands for.
    virtual void code_made(unsigned code, const unsigned char* expansion, size_t length) {
        (void)code, (void)expansion, (void)length;
    }
    // After the last step: the byte values that occur 1 to 9 times, ascending, and the totals.
    virtual void nearly_empty_slots(const unsigned char* values, size_t count) {
        (void)values, (void)count;
    }
    virtual void summary(const counters& totals) { (void)totals; }
    // Under settings.check, just before the failure "un/de mismatch".
    virtual void length_mismatch(int32_t uncompressed_length, int64_t expanded_length) {
        (void)uncompressed_length, (void)expanded_length;
    }
};

struct compress_report {
    int32_t original_size = 0;        // characters the input delivered
    int32_t uncompressed_length = 0;  // length of the prepared text
    int32_t compressed_length = 0;    // length of the compressed text, header not counted
    int32_t steps = 0;                // compression steps run
    counters totals;                  // what this call added
};

// Compresses `input` as the command does a file's contents (carriage returns dropped, a
// Ctrl-Z ends it) and returns the bytes of the compressed file. Progress goes to `progress`
// when given; settings.quiet is not looked at. A line_limit outside MIN..MAX_LINE_LIMIT is
// taken as the nearer end, a thread count below 1 as 1. Throws lumq::failure.
LUMQ_API std::string compress(std::string_view input, const settings& options,
                              compress_report* report = nullptr, progress_sink* progress = nullptr);

// Expands the bytes of a compressed file back into its text. Throws lumq::failure.
LUMQ_API std::string expand(std::string_view compressed);

// Expands only lines first_line .. first_line + count - 1 of the text. Lines count from 0; each
// ends with its line feed, and a last piece without one is a line too. A range past the end
// gives the lines that exist, possibly none; a count of 0 gives none (the header is still
// checked). The lines before the range are passed over by their line feeds, never expanded.
// Throws lumq::failure as expand() does, except that text after the range is not looked at.
LUMQ_API std::string expand_lines(std::string_view compressed, size_t first_line, size_t count);

// What a search counts as a match, and which lines it selects.
struct search_options {
    bool ignore_case = false;  // ASCII letters match either case
    bool whole_words = false;  // a match has no letter, digit or underscore beside it
    bool whole_lines = false;  // a match is a whole line (wins over whole_words)
    bool invert = false;       // select the lines that hold no match
};

// One selected line: its bytes without the line feed (valid only during the call), its number
// from 1 and the offset of its first byte in the expanded text.
struct search_line {
    std::string_view text;
    uint64_t number = 0;
    uint64_t offset = 0;
};

// Calls `on_line` for each line of the compressed file's text that holds one of the fixed
// strings `patterns` (a line feed in one separates two; an empty one matches every line), in
// order, without expanding the lines in between; `on_line` returns true to stop. Returns the
// number of lines it was called for. Throws lumq::failure as expand() does, a damaged text
// after the lines before the damage were given.
LUMQ_API uint64_t search(std::string_view compressed, const std::vector<std::string>& patterns,
                         const search_options& options,
                         const std::function<bool(const search_line&)>& on_line);

// ---- The compressor object, inline over the C interface ----

// Thrown when a progress handler stops a compression; what() is "cancelled".
class cancelled : public failure {
public:
    cancelled() : failure(lumq_error_message(LUMQ_ERROR_CANCELLED)) {}
};

// What a compressor's progress handler is given: the C interface's event, the command's lines
// in `line` (see <lumq/lumq.h>). The handler returns true to cancel the compression.
using progress_event = lumq_progress_event;
using progress_handler = std::function<bool(const progress_event&)>;

// The most bytes the compressed file of `input_size` bytes can take (0: too large to compress).
inline size_t compress_bound(size_t input_size) { return lumq_compress_bound(input_size); }

// Keeps its tables and the threads of its steps from one text to the next: many small texts
// compress several times faster through one compressor than through as many lumq::compress
// calls, into the same bytes. Used by one thread at a time; movable, not copyable.
class compressor {
public:
    compressor() { check(lumq_compressor_new(&handle_)); }
    ~compressor() { lumq_compressor_free(handle_); }
    compressor(compressor&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    compressor& operator=(compressor&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    compressor(const compressor&) = delete;
    compressor& operator=(const compressor&) = delete;

    // What lumq::compress gives, settings.quiet aside. A handler that returns true makes the
    // call throw lumq::cancelled; one that throws has its exception come out of the call. After
    // any failure the compressor is as good as new.
    std::string compress(std::string_view input, const settings& options = settings(),
                         compress_report* report = nullptr,
                         const progress_handler& progress = nullptr) {
        std::string result(compress_bound(input.size()), '\0');
        result.resize(
            compress_into(input, result.data(), result.size(), options, report, progress));
        return result;
    }

    // The same into the caller's `capacity` bytes at `output`; returns the length written. When
    // they cannot hold it, throws lumq::failure ("output buffer too small") and writes nothing;
    // compress_bound(input.size()) bytes always suffice.
    size_t compress_into(std::string_view input, char* output, size_t capacity,
                         const settings& options = settings(), compress_report* report = nullptr,
                         const progress_handler& progress = nullptr) {
        lumq_options chosen = LUMQ_OPTIONS_INIT;
        chosen.line_limit = options.line_limit;
        chosen.check = options.check ? 1 : 0;
        chosen.resubstitute = options.resubstitute ? 1 : 0;
        chosen.filter = options.filter ? 1 : 0;
        chosen.threads = options.threads;
        handler_call call{&progress, nullptr};
        lumq_report made;
        size_t size = 0;
        const lumq_error code = lumq_compressor_compress_into(
            handle_, input.data(), input.size(), &chosen, output, capacity, &size, &made,
            progress ? &compressor::forward : nullptr, &call);
        if (call.thrown) std::rethrow_exception(call.thrown);
        check(code);
        if (report != nullptr) {
            report->original_size = made.original_size;
            report->uncompressed_length = made.uncompressed_length;
            report->compressed_length = made.compressed_length;
            report->steps = made.steps;
            report->totals.codes_made = made.codes_made;
            report->totals.give_back_steps = made.give_back_steps;
            report->totals.recombinations = made.recombinations;
        }
        return size;
    }

private:
    struct handler_call {
        const progress_handler* handler;
        std::exception_ptr thrown;
    };

    static int forward(const lumq_progress_event* event, void* context) {
        auto& call = *static_cast<handler_call*>(context);
        try {
            return (*call.handler)(*event) ? 1 : 0;
        } catch (...) {
            call.thrown = std::current_exception();
            return 1;
        }
    }

    static void check(lumq_error code) {
        if (code == LUMQ_OK) return;
        if (code == LUMQ_ERROR_CANCELLED) throw cancelled();
        throw failure(lumq_error_message(code), code == LUMQ_ERROR_NOT_COMPRESSED);
    }

    lumq_compressor* handle_ = nullptr;
};

}  // namespace lumq
