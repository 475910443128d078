// fatal: the one way the library reports a failure it cannot handle.
#pragma once
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"

namespace lumq {

// The failure every stage throws: it carries its code, and its message is that code's row of the
// failure table, so the two cannot drift apart. Callers catch it as lumq::failure.
class coded_failure final : public failure {
public:
    explicit coded_failure(lumq_error code);
    lumq_error code() const { return code_; }

private:
    lumq_error code_;
};

// Never returns: throws the failure of `code`, which only the entry (or an embedding program)
// catches.
[[noreturn]] void fatal(lumq_error code);

}  // namespace lumq
