// embedding: the in-memory pipeline behind both interfaces, writing to any sink.
#pragma once
#include <cstddef>
#include <string_view>

#include "byte_sink.h"
#include "lumq/lumq.hpp"

namespace lumq {

// What lumq::compress, lumq::expand and lumq::expand_lines do, their result written to
// `output` instead of returned; the C interface writes into a buffer it hands over. Failures
// throw lumq::failure, and std::bad_alloc when memory runs out.
void compress_into(std::string_view input, const settings& options, compress_report* report,
                   progress_sink* progress, byte_sink& output);
void expand_into(std::string_view compressed, byte_sink& output);
void expand_lines_into(std::string_view compressed, size_t first_line, size_t count,
                       byte_sink& output);

}  // namespace lumq
