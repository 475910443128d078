// failure_codes: a failure's message looked up in the table, and a code's message read from it.
#include "failure_codes.h"

#include <cstring>

namespace lumq {

namespace {

constexpr bool rows_follow_the_enum() {
    for (size_t i = 0; i < FAILURE_CODE_COUNT; ++i)
        if (static_cast<size_t>(FAILURE_CODES[i].code) != i) return false;
    return true;
}
static_assert(rows_follow_the_enum(), "row i holds code i");

}  // namespace

lumq_error code_of_failure(const failure& failed) {
    if (failed.not_compressed()) return LUMQ_ERROR_NOT_COMPRESSED;
    for (const failure_code_entry& entry : FAILURE_CODES)
        if (entry.code != LUMQ_OK && std::strcmp(entry.message, failed.what()) == 0)
            return entry.code;
    return LUMQ_ERROR_UNKNOWN;
}

const char* message_of_code(lumq_error code) {
    const auto index = static_cast<size_t>(code);
    if (index >= FAILURE_CODE_COUNT) return FAILURE_CODES[LUMQ_ERROR_UNKNOWN].message;
    return FAILURE_CODES[index].message;
}

}  // namespace lumq
