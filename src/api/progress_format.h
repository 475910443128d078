// progress_format: the progress and statistics lines the command prints and the library hands
// to a caller's callback.
#pragma once
#include <string>

#include "lumq/lumq.hpp"

namespace lumq {

// Turns every event into the command's progress lines, appended to `capture` when it is given
// and otherwise handed to `deliver`, which a printer overrides. Under -q only the length mismatch
// is written, as it comes just before the failure it explains.
class progress_formatter : public progress_sink {
public:
    explicit progress_formatter(bool quiet, std::string* capture = nullptr)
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

protected:
    bool quiet() const { return quiet_; }
    std::string* capture() const { return capture_; }
    // Where every finished piece of output goes: the capture, else nowhere. `flush` asks for it
    // to be pushed out at once (a step's line waits for its count). A printer overrides it.
    virtual void deliver(const std::string& text, bool flush);
    // Writes what `line_` holds and empties it.
    void emit(bool flush = false);
    void format(const char* pattern, ...) __attribute__((format(printf, 2, 3)));
    std::string& line() { return line_; }

private:
    bool quiet_;
    std::string* capture_;
    std::string line_;
};

}  // namespace lumq
