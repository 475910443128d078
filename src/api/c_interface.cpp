// c_interface: the C functions of <lumq/lumq.h>, each running what the C++ interface runs, its
// result written into a malloc'd buffer and its failure turned into a code.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "byte_sink.h"
#include "c_guard.h"
#include "c_options.h"
#include "embedding.h"
#include "failure_codes.h"
#include "fatal.h"
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"
#include "progress_format.h"

namespace lumq {

namespace {

// Hands the command's progress lines to a C callback, each once it is complete: the printer
// writes some lines in two pieces (a step's size before its pair count).
class line_forwarder : public progress_sink {
public:
    line_forwarder(lumq_progress_fn callback, void* context)
        : callback_(callback), context_(context) {}

    void original_size(int32_t characters) override {
        printer_.original_size(characters);
        forward();
    }
    void cleanup_count(const char* group, int32_t count) override {
        printer_.cleanup_count(group, count);
        forward();
    }
    void empty_slots(int count) override {
        printer_.empty_slots(count);
        forward();
    }
    void step_begins(int32_t length, int32_t original_size) override {
        printer_.step_begins(length, original_size);
        forward();
    }
    void top_pair(unsigned first, unsigned second, int32_t benefit, uint32_t dropped) override {
        printer_.top_pair(first, second, benefit, dropped);
        forward();
    }
    void code_given_back(unsigned code, int32_t cost, const unsigned char* expansion,
                         size_t length) override {
        printer_.code_given_back(code, cost, expansion, length);
        forward();
    }
    void recombined(int32_t count) override {
        printer_.recombined(count);
        forward();
    }
    void code_made(unsigned code, const unsigned char* expansion, size_t length) override {
        printer_.code_made(code, expansion, length);
        forward();
    }
    void nearly_empty_slots(const unsigned char* values, size_t count) override {
        printer_.nearly_empty_slots(values, count);
        forward();
    }
    void summary(const counters& totals) override {
        printer_.summary(totals);
        forward();
    }
    void length_mismatch(int32_t uncompressed_length, int64_t expanded_length) override {
        printer_.length_mismatch(uncompressed_length, expanded_length);
        forward();
    }

private:
    void forward() {
        size_t start = 0;
        for (size_t end; (end = captured_.find('\n', start)) != std::string::npos;
             start = end + 1) {
            line_.assign(captured_, start, end + 1 - start);
            callback_(line_.c_str(), line_.size(), context_);
        }
        captured_.erase(0, start);
    }

    lumq_progress_fn callback_;
    void* context_;
    std::string captured_;
    std::string line_;
    progress_formatter printer_{false, &captured_};
};

// A growing malloc'd buffer that is handed over whole: the caller gets the very block the
// result was written into, never a copy of it.
class malloc_sink : public byte_sink {
public:
    // `limit`: the most bytes the result may hold; more is LUMQ_ERROR_EXPANSION_LIMIT, and the
    // block never grows past the limit and its NUL.
    explicit malloc_sink(size_t limit = SIZE_MAX) : limit_(limit) {}
    malloc_sink(const malloc_sink&) = delete;
    malloc_sink& operator=(const malloc_sink&) = delete;
    ~malloc_sink() override { std::free(data_); }

    void write(const void* bytes, size_t count) override {
        if (count == 0) return;
        if (count > limit_ - size_) fatal(LUMQ_ERROR_EXPANSION_LIMIT);
        if (count > capacity_ - size_) grow(count);
        std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }

    // The bytes with a NUL after them; the sink holds nothing afterwards.
    char* release(size_t& size) {
        if (size_ == capacity_) grow(1);
        data_[size_] = '\0';
        size = size_;
        char* result = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return result;
    }

private:
    // Room for `more` bytes beyond the size, at least doubling, so writes cost linear time.
    void grow(size_t more) {
        if (more > SIZE_MAX / 2 - size_) throw std::bad_alloc();
        size_t wanted = capacity_ < 4096 ? 4096 : capacity_ * 2;
        if (wanted < size_ + more) wanted = size_ + more;
        if (limit_ < SIZE_MAX && wanted > limit_ + 1) wanted = std::max(limit_ + 1, size_ + more);
        void* grown = std::realloc(data_, wanted);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = wanted;
    }

    size_t limit_;
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Runs `work`, which writes its result to the sink it is given, and hands the bytes over in a
// malloc'd buffer with a NUL after them. No exception leaves: each becomes its code, and on
// failure the outputs say "nothing". Input given as NULL with a size is refused before
// anything runs.
template <typename Work>
lumq_error deliver(const char* input, size_t input_size, char** output, size_t* output_size,
                   Work work, size_t limit = SIZE_MAX) {
    if (output == nullptr || output_size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    if (input == nullptr && input_size > 0) return LUMQ_ERROR_INVALID_ARGUMENT;
    try {
        malloc_sink result(limit);
        work(input_size == 0 ? std::string_view() : std::string_view(input, input_size), result);
        *output = result.release(*output_size);
        return LUMQ_OK;
    } catch (...) {
        return code_of_current_exception();
    }
}

}  // namespace

}  // namespace lumq

extern "C" {

void lumq_options_init(lumq_options* options) {
    if (options != nullptr) *options = LUMQ_OPTIONS_INIT;
}

lumq_error lumq_compress(const char* input, size_t input_size, const lumq_options* options,
                         char** output, size_t* output_size, lumq_report* report,
                         lumq_progress_fn progress, void* progress_context) {
    if (!lumq::reserved_clear(options)) {
        if (output != nullptr) *output = nullptr;
        if (output_size != nullptr) *output_size = 0;
        return LUMQ_ERROR_INVALID_ARGUMENT;
    }
    return lumq::deliver(input, input_size, output, output_size,
                         [&](std::string_view text, lumq::byte_sink& result) {
                             const lumq::settings chosen = lumq::settings_of(options);
                             lumq::compress_report made;
                             if (progress != nullptr) {
                                 lumq::line_forwarder lines(progress, progress_context);
                                 lumq::compress_into(text, chosen, &made, &lines, result);
                             } else {
                                 lumq::compress_into(text, chosen, &made, nullptr, result);
                             }
                             if (report != nullptr) lumq::fill_report(made, *report);
                         });
}

lumq_error lumq_expand(const char* input, size_t input_size, char** output, size_t* output_size) {
    return lumq::deliver(input, input_size, output, output_size,
                         [](std::string_view compressed, lumq::byte_sink& result) {
                             lumq::expand_into(compressed, result);
                         });
}

lumq_error lumq_expand_lines(const char* input, size_t input_size, size_t first_line,
                             size_t line_count, char** output, size_t* output_size) {
    return lumq::deliver(input, input_size, output, output_size,
                         [&](std::string_view compressed, lumq::byte_sink& result) {
                             lumq::expand_lines_into(compressed, first_line, line_count, result);
                         });
}

lumq_error lumq_expand_bounded(const char* input, size_t input_size, size_t max_output,
                               char** output, size_t* output_size) {
    return lumq::deliver(
        input, input_size, output, output_size,
        [](std::string_view compressed, lumq::byte_sink& result) {
            lumq::expand_into(compressed, result);
        },
        max_output);
}

lumq_error lumq_expand_lines_bounded(const char* input, size_t input_size, size_t first_line,
                                     size_t line_count, size_t max_output, char** output,
                                     size_t* output_size) {
    return lumq::deliver(
        input, input_size, output, output_size,
        [&](std::string_view compressed, lumq::byte_sink& result) {
            lumq::expand_lines_into(compressed, first_line, line_count, result);
        },
        max_output);
}

void lumq_free(void* buffer) { std::free(buffer); }

const char* lumq_error_message(lumq_error code) { return lumq::message_of_code(code); }

const char* lumq_version(void) { return LUMQ_VERSION_STRING; }

int lumq_version_number(void) { return LUMQ_VERSION_NUMBER; }

}  // extern "C"
