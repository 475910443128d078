// prepare_text: the text as compression starts from it, made from the input as read.
#pragma once
#include "lumq/lumq.hpp"
#include "text_buffer.h"
#include "work_pool.h"
#include "work_shares.h"

namespace lumq {

// A piece's worth for a thread of its own: below it, waking the thread costs more than the
// piece takes. A few pieces a thread, taken as threads come free, as texts differ along their
// length.
constexpr share_limits PREPARE_SHARES{
    .per_thread = 1024 * 1024, .least_stretch = 256 * 1024, .stretches_per_thread = 4};

// Takes the `length` bytes text-mode reading delivered (carriage returns that followed another
// carriage return may remain) and makes them, in place, the text that compression starts from:
// with options.filter, the layout filter, the cleanups and the reflow; without it, the input
// less its carriage returns. Requires capacity >= length + TEXT_SLACK. With a pool, a long text
// is prepared in pieces on up to options.threads of its threads, shared out by `limits`, with
// the same result.
void prepare_text(text_buffer& text, const settings& options, progress_sink& progress,
                  work_pool* pool = nullptr, const share_limits& limits = PREPARE_SHARES);

}  // namespace lumq
