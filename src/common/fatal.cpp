// fatal: turns an unrecoverable condition into the one exception the entry handles.
#include "fatal.h"

#include <utility>

#include "failure_codes.h"

namespace lumq {

coded_failure::coded_failure(lumq_error code, std::string report)
    : failure(message_of_code(code), code == LUMQ_ERROR_NOT_COMPRESSED),
      code_(code),
      report_(std::move(report)) {}

void fatal(lumq_error code) { throw coded_failure(code); }

void fatal(lumq_error code, std::string report) { throw coded_failure(code, std::move(report)); }

}  // namespace lumq
