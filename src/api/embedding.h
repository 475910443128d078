// embedding: the in-memory pipeline behind both interfaces, writing to any sink.
#pragma once
#include <cstddef>
#include <string_view>

#include "byte_sink.h"
#include "engine_state.h"
#include "lumq/lumq.hpp"
#include "text_buffer.h"

namespace lumq {

// What lumq::compress, lumq::expand and lumq::expand_lines do, their result written to
// `output` instead of returned; the C interface writes into a buffer it hands over. Failures
// throw lumq::failure, and std::bad_alloc when memory runs out.
void compress_into(std::string_view input, const settings& options, compress_report* report,
                   progress_sink* progress, byte_sink& output);
void expand_into(std::string_view compressed, byte_sink& output);

// The compression of compress_into on an engine the caller keeps from text to text, as the
// command keeps one from file to file: `input` is loaded into `text` and compressed there, the
// definitions left in `engine` for write_compressed. Whatever ends it, a failure or an exception
// from `progress` included, the engine is fit for the next text, which compresses exactly as on
// an engine of its own. Returns the steps run.
int32_t compress_on_engine(std::string_view input, const settings& options, engine_state& engine,
                           text_buffer& text, compress_report* report, progress_sink* progress);
void expand_lines_into(std::string_view compressed, size_t first_line, size_t count,
                       byte_sink& output);

}  // namespace lumq
