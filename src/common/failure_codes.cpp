// failure_codes: the code a failure carries, and a code's message read from the table.
#include "failure_codes.h"

#include "fatal.h"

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
    if (const auto* coded = dynamic_cast<const coded_failure*>(&failed)) return coded->code();
    return failed.not_compressed() ? LUMQ_ERROR_NOT_COMPRESSED : LUMQ_ERROR_UNKNOWN;
}

const char* message_of_code(lumq_error code) {
    const auto index = static_cast<size_t>(code);
    if (index >= FAILURE_CODE_COUNT) return FAILURE_CODES[LUMQ_ERROR_UNKNOWN].message;
    return FAILURE_CODES[index].message;
}

}  // namespace lumq
