// grep_threads: a file's matching lines found by several threads, each over its own stretch
// of whole lines, and handed out in order as one finder would.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "search_lines.h"
#include "work_pool.h"
#include "work_shares.h"

namespace lumq {

class parallel_line_finder : public line_finder {
public:
    // Stretches of at least 256 KB of compressed text, so that a thread's share pays for it, a
    // few a thread, before each is moved on to its next line start.
    static constexpr share_limits SHARES{.least_stretch = size_t{1} << 18,
                                         .stretches_per_thread = 4};

    // Whether `threads` threads would pay on a text of `size` bytes.
    static bool pays(size_t size, int threads) {
        return plan_shares(size, threads, SHARES).threads > 1;
    }

    // `inner` must be safe to call from several threads at once; it outlives this finder.
    parallel_line_finder(const search_source& source, const line_finder& inner, int threads);
    ~parallel_line_finder() override;

    using line_finder::next_line;
    bool next_line(const search_source& source, size_t from, size_t limit, size_t& begin,
                   size_t& end) const override;
    bool find_match(std::string_view line, size_t from, size_t& start,
                    size_t& length) const override {
        return inner_.find_match(line, from, start, length);
    }

private:
    struct stretch {
        size_t begin = 0, end = 0;  // whole lines: begin a line start, end after a line feed
        std::vector<std::pair<size_t, size_t>> lines;
        bool done = false;
    };
    void work();

    const search_source& source_;
    const line_finder& inner_;
    mutable std::vector<stretch> stretches_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable size_t next_to_take_ = 0;
    mutable size_t wanted_ = 0;  // the stretch the reader waits for or reads
    size_t ahead_;               // stretches done past the wanted one, at most
    bool stopping_ = false;
    const work_pool::job_function work_job_ = [this](int, int) { work(); };
    work_pool pool_;  // last: its jobs end before the rest goes
};

}  // namespace lumq
