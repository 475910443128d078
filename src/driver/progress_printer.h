// progress_printer: the command's progress and statistics lines.
#pragma once
#include <string>

#include "lumq/lumq.hpp"

namespace lumq {

// Turns every event into the command's progress lines, written to standard output or, when
// `capture` is given, appended to it. Under -q only the length mismatch is written, as it comes
// just before the failure it explains.
class progress_printer : public progress_sink {
public:
    explicit progress_printer(bool quiet, std::string* capture = nullptr)
        : quiet_(quiet), capture_(capture) {}

    void original_size(int32_t characters) override;
    void cleanup_count(const char* group, int32_t count) override;
    void empty_slots(int count) override;
    void step_begins(int32_t length, int32_t original_size) override;
    void top_pair(unsigned first, unsigned second, int32_t benefit, uint32_t dropped) override;
    void code_given_back(unsigned code, int32_t cost, const unsigned char* expansion,
                         size_t length) override;
    void recombined(int32_t count) override;
    void code_made(unsigned code, const unsigned char* expansion, size_t length) override;
    void nearly_empty_slots(const unsigned char* values, size_t count) override;
    void summary(const counters& totals) override;
    void length_mismatch(int32_t uncompressed_length, int64_t expanded_length) override;

    // The line each file begins with, printed under -q too.
    void processing(const char* input_name, const char* output_name);
    // Under -t, after everything the file printed.
    void elapsed_time(double hours);
    // Pushes what standard output holds out at once (nothing when capturing).
    void flush();

protected:
    bool quiet() const { return quiet_; }
    // Where every finished piece of output goes: the capture, else standard output (pushed out
    // at once when `flush`). A printer that routes lines elsewhere overrides it.
    virtual void deliver(const std::string& text, bool flush);

private:
    // Writes what `line_` holds and empties it; `flush` pushes standard output out at once.
    void emit(bool flush = false);
    void format(const char* pattern, ...) __attribute__((format(printf, 2, 3)));

    bool quiet_;
    std::string* capture_;
    std::string line_;
};

}  // namespace lumq
