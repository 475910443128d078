// c_guard: what the C interface returns for an exception, so that none crosses into C.
#pragma once
#include <new>

#include "failure_codes.h"
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"

namespace lumq {

// The code of the exception being handled: a failure's own, running out of memory, or
// LUMQ_ERROR_UNKNOWN for anything else (a caller's callback written in C++ that threw).
// REQUIRES: called inside a catch block.
inline lumq_error code_of_current_exception() noexcept {
    try {
        throw;
    } catch (const failure& failed) {
        return code_of_failure(failed);
    } catch (const std::bad_alloc&) {
        return LUMQ_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return LUMQ_ERROR_UNKNOWN;
    }
}

// Runs `work`: LUMQ_OK when it returns, else the code of what it threw.
template <typename Work>
lumq_error guarded(Work work) noexcept {
    try {
        work();
        return LUMQ_OK;
    } catch (...) {
        return code_of_current_exception();
    }
}

}  // namespace lumq
