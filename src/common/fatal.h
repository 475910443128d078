// fatal: the one way the library reports a failure it cannot handle.
#pragma once
#include "lumq/lumq.hpp"

namespace lumq {

// Never returns: throws lumq::failure with the message, which only the entry (or an embedding
// program) catches.
[[noreturn]] void fatal(const char* message);

}  // namespace lumq
