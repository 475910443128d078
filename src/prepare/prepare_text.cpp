// prepare_text: every preparation stage in order, over the block that holds the input.
//
// The layout filter runs over the block in place (it never writes ahead of what it has read),
// then the folds and the reflow, which only ever shorten the text or keep its length.
#include "prepare_text.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "byte_values.h"
#include "cleanup_table.h"
#include "cleanups.h"
#include "layout_filter.h"
#include "reflow.h"
#include "work_shares.h"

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

// The folds never reach across a line feed, so a paragraph break ends every stage's work.
constexpr bool folds_keep_to_lines() {
    for (const cleanup_fold& fold : CLEANUP_TABLE)
        for (const char* at = fold.search; *at != 0; ++at)
            if (static_cast<unsigned char>(*at) == LINE_FEED) return false;
    return true;
}
static_assert(folds_keep_to_lines());

// The delivered text cut just after two line feeds near each of the shares' starts: each piece
// is then filtered from the start state, folded and re-flowed on a thread of its own, in its own
// place, and the pieces are moved together. The text, its counts and its report are those of
// the stages over the whole text, wherever the cuts fall. False, with nothing done, where the
// text is not worth more than one thread or has no cut.
bool prepare_in_pieces(text_buffer& text, const settings& options, progress_sink& progress,
                       work_pool& pool, const share_limits& limits) {
    unsigned char* const block = text.bytes();
    const size_t delivered = static_cast<size_t>(text.length);
    if (plan_shares(delivered, options.threads, limits).threads <= 1) return false;
    const work_shares shares = share_out(delivered, options.threads, limits);
    std::vector<size_t> cuts{0};
    for (size_t k = 1; k < shares.stretches.size(); ++k) {
        const size_t from = std::max(shares.stretches[k].begin, cuts.back());
        const void* pair = memmem(block + from, delivered - from, "\n\n", 2);
        if (pair == nullptr) break;
        const size_t cut = static_cast<size_t>(static_cast<const unsigned char*>(pair) - block) + 2;
        if (cut >= delivered) break;
        if (cut > cuts.back()) cuts.push_back(cut);
    }
    const size_t pieces = cuts.size();
    if (pieces <= 1) return false;
    cuts.push_back(delivered);

    struct piece_result {
        size_t filtered = 0;
        size_t length = 0;
        int32_t totals[GROUP_COUNT] = {};
    };
    std::vector<piece_result> results(pieces);
    const unsigned char* const block_end = block + text.capacity;
    pool.run(static_cast<int>(pieces), std::min(shares.threads, static_cast<int>(pieces)),
             [&](int index, int) {
                 const auto i = static_cast<size_t>(index);
                 unsigned char* const start = block + cuts[i];
                 piece_result& result = results[i];
                 const unsigned char* end =
                     filter_piece(start, cuts[i + 1] - cuts[i], start, block_end, i + 1 == pieces);
                 result.filtered = static_cast<size_t>(end - start);
                 result.length = fold_span(start, result.filtered, result.totals);
                 reflow_span(start, result.length, options.line_limit);
             });

    size_t filtered = 0;
    size_t length = 0;
    int32_t totals[GROUP_COUNT] = {};
    for (size_t i = 0; i < pieces; ++i) {
        if (length != cuts[i]) std::memmove(block + length, block + cuts[i], results[i].length);
        length += results[i].length;
        filtered += results[i].filtered;
        for (int group = 0; group < GROUP_COUNT; ++group) totals[group] += results[i].totals[group];
    }
    text.fill_cursor = static_cast<int32_t>(filtered);
    text.filter_state = PARAGRAPH_START;
    text.length = static_cast<int32_t>(length);
    block[length] = 0;
    report_cleanups(totals, progress);
    return true;
}

}  // namespace

void prepare_text(text_buffer& text, const settings& options, progress_sink& progress,
                  work_pool* pool, const share_limits& limits) {
    assert(text.capacity >= static_cast<size_t>(text.length) + TEXT_SLACK);
    const size_t delivered = static_cast<size_t>(text.length);
    text.fill_cursor = 0;
    text.filter_state = PARAGRAPH_START;
    if (!options.filter) {
        text.length = static_cast<int32_t>(drop_carriage_returns(text.bytes(), delivered));
        text.fill_cursor = text.length;
        return;
    }
    if (pool != nullptr && prepare_in_pieces(text, options, progress, *pool, limits)) return;
    filter_block(text, text.bytes(), delivered);
    // Three line feeds flush whatever the filter holds back and end the last paragraph.
    for (int i = 0; i < 3; ++i) filter_char(text, LINE_FEED);
    text.length = text.fill_cursor;
    apply_cleanups(text, progress);
    reflow_text(text, options);
}

}  // namespace lumq
