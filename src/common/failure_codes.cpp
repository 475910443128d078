// failure_codes: a failure's message looked up in the table, and a code's message read from it.
#include "failure_codes.h"

#include <cstring>

namespace lumq {

static_assert(FAILURE_CODES.size() == LUMQ_ERROR_UNKNOWN + 1, "one row per code");

lumq_error code_of_failure(const failure& failed) {
    if (failed.not_compressed()) return LUMQ_ERROR_NOT_COMPRESSED;
    for (const failure_code_entry& entry : FAILURE_CODES)
        if (entry.code != LUMQ_OK && std::strcmp(entry.message, failed.what()) == 0)
            return entry.code;
    return LUMQ_ERROR_UNKNOWN;
}

const char* message_of_code(lumq_error code) {
    const auto index = static_cast<size_t>(code);
    if (index >= FAILURE_CODES.size()) return FAILURE_CODES[LUMQ_ERROR_UNKNOWN].message;
    return FAILURE_CODES[index].message;
}

}  // namespace lumq
