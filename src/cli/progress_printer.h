// progress_printer: the command's progress lines on standard output.
#pragma once
#include <string>

#include "progress_format.h"

namespace lumq {

// The formatter's lines written to standard output or, when `capture` is given, appended to it;
// with the lines only the command prints.
class progress_printer : public progress_formatter {
public:
    explicit progress_printer(bool quiet, std::string* capture = nullptr)
        : progress_formatter(quiet, capture) {}

    // The line each file begins with, printed under -q too.
    void processing(const char* input_name, const char* output_name);
    // Under -t, after everything the file printed.
    void elapsed_time(double hours);
    // Pushes what standard output holds out at once (nothing when capturing).
    void flush();

protected:
    // The capture, else standard output (pushed out at once when `flush`). A printer that routes
    // lines elsewhere overrides it.
    void deliver(const std::string& text, bool flush) override;
};

}  // namespace lumq
