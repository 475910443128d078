// prepare_text: every preparation stage in order, over the block that holds the input.
//
// The layout filter runs over the block in place (it never writes ahead of what it has read),
// then the folds and the reflow, which only ever shorten the text or keep its length.
#include "prepare_text.h"

#include <cassert>
#include <cstring>

#include "byte_values.h"
#include "cleanups.h"
#include "layout_filter.h"
#include "reflow.h"

namespace lumq {

namespace {

// Without the filter the text is the input less its carriage returns.
size_t drop_carriage_returns(unsigned char* bytes, size_t count) {
    unsigned char* cr = static_cast<unsigned char*>(std::memchr(bytes, CARRIAGE_RETURN, count));
    if (cr == nullptr) return count;
    size_t write = static_cast<size_t>(cr - bytes);
    for (size_t read = write; read < count; ++read)
        if (bytes[read] != CARRIAGE_RETURN) bytes[write++] = bytes[read];
    return write;
}

}  // namespace

void prepare_text(text_buffer& text, const settings& options, progress_sink& progress) {
    assert(text.capacity >= static_cast<size_t>(text.length) + TEXT_SLACK);
    const size_t delivered = static_cast<size_t>(text.length);
    text.fill_cursor = 0;
    text.filter_state = PARAGRAPH_START;
    if (!options.filter) {
        text.length = static_cast<int32_t>(drop_carriage_returns(text.bytes(), delivered));
        text.fill_cursor = text.length;
        return;
    }
    filter_block(text, text.bytes(), delivered);
    // Three line feeds flush whatever the filter holds back and end the last paragraph.
    for (int i = 0; i < 3; ++i) filter_char(text, LINE_FEED);
    text.length = text.fill_cursor;
    apply_cleanups(text, progress);
    reflow_text(text, options);
}

}  // namespace lumq
