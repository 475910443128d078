// progress_printer: the command's own lines, and where every line goes.
#include "progress_printer.h"

#include <cstdio>

namespace lumq {

void progress_printer::deliver(const std::string& text, bool flush) {
    if (capture() != nullptr) {
        capture()->append(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Unflushed text may stay in stdio's buffer until a later flushing line, a call to flush()
        // or normal exit; captured text needs no such step.
        if (flush) std::fflush(stdout);
    }
}

void progress_printer::processing(const char* input_name, const char* output_name) {
    line().append("processing ").append(input_name).append(" to ").append(output_name);
    line().append("...\n");
    emit();
}

void progress_printer::elapsed_time(double hours) {
    // Two decimals make the smallest step 0.01 hours, or 36 seconds: 0.254 prints as 0.25, and
    // 0.004 as 0.00.
    format("   elapsed time: %.2f hours\n", hours);
    emit();
}

void progress_printer::flush() {
    if (capture() == nullptr) std::fflush(stdout);
}

}  // namespace lumq
