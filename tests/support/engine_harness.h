// engine_harness: runs the library's pipeline on a prepared text, recording its progress lines.
#pragma once
#include <string>

#include "lumq/lumq.hpp"
#include "text_buffer.h"
#include "text_fixture.h"
#include "text_stretches.h"

namespace lumq {

struct fast_outcome {
    std::string printed;
    std::string compressed;
};

// Compresses `prepared` as is (no preparation stages), like the reference does; the steps'
// passes share the text out by `replace_shares`.
fast_outcome compress_prepared(const std::string& prepared, int32_t original_size,
                               const settings& options, counters& totals,
                               const share_limits& replace_shares = REPLACE_SHARES);

// Compresses `prepared` with the engine and with the plain reference: the same progress lines,
// the same bytes, and the bytes expand to the text again.
void expect_engine_matches_reference(const std::string& prepared, const settings& options,
                                     const share_limits& replace_shares = REPLACE_SHARES);

}  // namespace lumq
