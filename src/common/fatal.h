// fatal: the one way the library reports a failure it cannot handle.
#pragma once
#include <string>

#include "lumq/lumq.h"
#include "lumq/lumq.hpp"

namespace lumq {

// The failure every stage throws: it carries its code, and its message is that code's row of the
// failure table, so the two cannot drift apart. Callers catch it as lumq::failure.
// A failure may also carry a report: a line (ending in a line feed) that says what was found,
// which the command writes to standard error before the message; the library never prints it.
class coded_failure final : public failure {
public:
    explicit coded_failure(lumq_error code, std::string report = {});
    lumq_error code() const { return code_; }
    const std::string& report() const { return report_; }

private:
    lumq_error code_;
    std::string report_;
};

// Never returns: throws the failure of `code`, which only the entry (or an embedding program)
// catches.
[[noreturn]] void fatal(lumq_error code);
// The same, with a report of what was found.
[[noreturn]] void fatal(lumq_error code, std::string report);

}  // namespace lumq
