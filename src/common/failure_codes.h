// failure_codes: the one table of failures, each code with its message.
//
// Failures are raised by their code (fatal(code)) and travel as lumq::failure carrying it, with
// the message of its row here; the C interface returns the code, the command prints the message.
#pragma once
#include <cstddef>

#include "lumq/lumq.h"
#include "lumq/lumq.hpp"

namespace lumq {

struct failure_code_entry {
    lumq_error code;
    const char* message;
};

// In the order of the enum, so a code's row is found by its value.
inline constexpr failure_code_entry FAILURE_CODES[] = {
    {LUMQ_OK, "ok"},
    {LUMQ_ERROR_NOT_COMPRESSED, "not a compressed file"},
    {LUMQ_ERROR_CORRUPT, "corrupt compressed file"},
    {LUMQ_ERROR_OUT_OF_MEMORY, "out of memory"},
    {LUMQ_ERROR_TEXT_BUFFER, "could not allocate buffer for text"},
    {LUMQ_ERROR_INPUT_TOO_LARGE, "input file too large"},
    {LUMQ_ERROR_INPUT_HOLDS_NUL, "input file holds a NUL byte"},
    {LUMQ_ERROR_LENGTH_MISMATCH, "un/de mismatch"},
    {LUMQ_ERROR_LAYOUT_FILTER, "process state machine failure"},
    {LUMQ_ERROR_NAME_TOO_SHORT, "input file name too short"},
    {LUMQ_ERROR_WOULD_OVERWRITE, "output file would overwrite input file"},
    {LUMQ_ERROR_OPEN_INPUT, "could not open input file"},
    {LUMQ_ERROR_READ_INPUT, "could not read input file"},
    {LUMQ_ERROR_OPEN_OUTPUT, "could not open output file"},
    {LUMQ_ERROR_WRITE_OUTPUT_FILE, "could not write output file"},
    {LUMQ_ERROR_WRITE_OUTPUT, "could not write output"},
    {LUMQ_ERROR_OPTION_PARSING, "error in option parsing"},
    {LUMQ_ERROR_INVALID_ARGUMENT, "invalid argument"},
    {LUMQ_ERROR_UNKNOWN, "unknown failure"},
    {LUMQ_ERROR_CANCELLED, "cancelled"},
    {LUMQ_ERROR_OUTPUT_TOO_SMALL, "output buffer too small"},
    {LUMQ_ERROR_OVERWRITES_RUN_OUTPUT, "output file would overwrite an output of this run"},
    {LUMQ_ERROR_EXPANSION_LIMIT, "expanded text over the limit"},
};
inline constexpr size_t FAILURE_CODE_COUNT = sizeof FAILURE_CODES / sizeof FAILURE_CODES[0];

// The code a failure carries; a lumq::failure made elsewhere (by a caller's own code) carries
// none: LUMQ_ERROR_NOT_COMPRESSED when it is marked so, else LUMQ_ERROR_UNKNOWN.
lumq_error code_of_failure(const failure& failed);

// The message of a code; that of LUMQ_ERROR_UNKNOWN for a value outside the enum.
const char* message_of_code(lumq_error code);

}  // namespace lumq
