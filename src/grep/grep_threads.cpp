// grep_threads: a file's matching lines found by several threads, in order.
//
// The text is cut at line feeds into stretches, several per thread. Threads take the next
// stretch in order, never more than a few past the one being read, so the lines found and
// waiting stay few; the reader takes each stretch's lines once it is done. Printing stays on
// one thread, which keeps context, counts and -m exactly as a single finder gives them.
#include "grep_threads.h"

#include <algorithm>
#include <cstring>

namespace lumq {

parallel_line_finder::parallel_line_finder(const search_source& source, const line_finder& inner,
                                           int threads)
    : source_(source), inner_(inner), ahead_(2 * static_cast<size_t>(threads)) {
    const unsigned char* text = source.bytes();
    const size_t size = source.text.size();
    const work_shares shares = share_out(size, threads, SHARES);
    // Each cut moves on to the next line start; a cut a long line has passed already goes.
    for (size_t k = 0, begin = 0; begin < size; ++k) {
        size_t end = k + 1 < shares.stretches.size() ? shares.stretches[k + 1].begin : size;
        if (end <= begin) continue;
        if (end < size) {
            const void* nl = std::memchr(text + end, '\n', size - end);
            end = nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - text) + 1 : size;
        }
        stretch piece;
        piece.begin = begin;
        piece.end = end;
        stretches_.push_back(std::move(piece));
        begin = end;
    }
    // Where not a thread can start, this one finds every stretch's lines first.
    if (pool_.start(shares.threads, shares.threads, work_job_) == 0) {
        ahead_ = stretches_.size();
        work();
    }
}

parallel_line_finder::~parallel_line_finder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    pool_.wait();
}

void parallel_line_finder::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] {
            return stopping_ || next_to_take_ >= stretches_.size() ||
                   next_to_take_ <= wanted_ + ahead_;
        });
        if (stopping_ || next_to_take_ >= stretches_.size()) return;
        stretch& piece = stretches_[next_to_take_++];
        lock.unlock();
        std::vector<std::pair<size_t, size_t>> lines;
        // A line found runs to its line feed, which lies inside the stretch: stretches are
        // whole lines, so the search from inside one never needs the next.
        for (size_t from = piece.begin; from < piece.end;) {
            size_t begin = 0, end = 0;
            if (!inner_.next_line(source_, from, piece.end, begin, end)) break;
            lines.emplace_back(begin, end);
            from = end + 1;
        }
        lock.lock();
        piece.lines = std::move(lines);
        piece.done = true;
        changed_.notify_all();
    }
}

bool parallel_line_finder::next_line(const search_source&, size_t from, size_t limit, size_t& begin,
                                     size_t& end) const {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t index = wanted_;
    // The reader moves forward; a position before the stretch it reads starts the look over.
    if (index >= stretches_.size() || stretches_[index].begin > from) index = 0;
    while (index < stretches_.size()) {
        stretch& piece = stretches_[index];
        if (from >= piece.end) {
            ++index;
            continue;
        }
        if (wanted_ != index) {
            wanted_ = index;
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return piece.done; });
        const auto found = std::lower_bound(piece.lines.begin(), piece.lines.end(),
                                            std::make_pair(from, size_t{0}));
        if (found != piece.lines.end()) {
            if (found->first >= limit) return false;
            begin = found->first;
            end = found->second;
            return true;
        }
        ++index;
        from = piece.end;
    }
    return false;
}

}  // namespace lumq
