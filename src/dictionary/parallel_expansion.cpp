// parallel_expansion: stretches of a compressed text read, expanded and written in order.
//
// Every byte of a compressed text expands on its own, so the text may be cut anywhere: stretch j
// is the EXPANSION_STRETCH bytes from j * EXPANSION_STRETCH on. Each job of the pool (the
// calling thread runs one) takes the next stretch, reads it with pread (so the copies out of the
// page cache are shared out too) and expands it into one of its two output buffers. Then it hands
// the stretch in, and whichever thread hands in the stretch whose turn it is writes it and every
// later one already handed in, in order, while the others go on with their other buffer. So the
// output is the bytes one thread writes, in the same order, whatever the number of threads and
// however they are scheduled; a thread waits only when both its buffers are still unwritten, not
// at each stretch for the one before. Memory stays at three buffers a thread whatever the text's
// length; they are used again and again, which matters where new memory costs far more than the
// copying it holds.
//
// A stretch that stops the run (a stop byte, a failed read, a failed write) does so at its turn,
// with everything before it written, and nothing after it is written. A failure is carried to
// the calling thread, which throws it once every job is done; a closed pipe's SIGPIPE ends
// the process from whichever thread writes, as it does with one.
#include "parallel_expansion.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "fatal.h"
#include "text_reader.h"
#include "work_shares.h"

namespace lumq {

namespace {

// A stretch takes a fraction of a millisecond, about what waking a sleeping thread costs here,
// so a thread that waits yields its core for this long before it sleeps.
constexpr std::chrono::microseconds AWAKE_WAIT{1000};

class stretch_crew {
public:
    stretch_crew(int fd, uint64_t offset, uint64_t length, const expansion_tables& tables,
                 byte_sink& sink)
        : fd_(fd),
          offset_(offset),
          length_(length),
          stretches_((length + EXPANSION_STRETCH - 1) / EXPANSION_STRETCH),
          tables_(tables),
          sink_(sink),
          resume_(offset + length) {}
    stretch_crew(const stretch_crew&) = delete;
    stretch_crew& operator=(const stretch_crew&) = delete;

    // Runs `workers` jobs on up to as many threads of `pool`, the calling one included; returns
    // where the stream goes on. Throws the failure that stopped the run, if one did. A job waits
    // only for stretches that running jobs took, so jobs that share a thread (where fewer
    // threads could start) take turns and finish.
    uint64_t run(work_pool& pool, int workers) {
        // Every stretch taken and not yet written holds one of the jobs' output buffers, so
        // there are never more of them than this; stretch j waits in slot j % (2 * workers).
        handed_in_.resize(2 * static_cast<size_t>(workers));
        // The buffers belong to the crew, not to the jobs, since a job that runs out of
        // stretches may leave some of its own still to be written by another.
        buffers_.reset(new buffers[static_cast<size_t>(workers)]);
        pool.run(workers, [this](int index, int) { work(buffers_[static_cast<size_t>(index)]); });
        if (failure_) std::rethrow_exception(failure_);
        return resume_;
    }

private:
    struct output_buffer {
        std::unique_ptr<unsigned char[]> bytes;
        // Set while a stretch in it is not yet written; cleared by the thread that writes it.
        std::atomic<bool> unwritten{false};
    };
    struct buffers {
        std::unique_ptr<unsigned char[]> input;
        output_buffer output[2];
    };
    // A stretch expanded and waiting for its turn to be written.
    struct handed_in_stretch {
        bool waiting = false;
        output_buffer* buffer = nullptr;
        size_t length = 0;
        bool read_failed = false;
        bool ends_run = false;  // it holds a stop byte or reached the file's end early
        uint64_t resume = 0;    // where the stream goes on when it ends the run
    };

    // Stops the run and lets every thread waiting for a buffer go: those still waiting to be
    // written never will be. Called with the lock held.
    void stop_and_release() {
        stopped_.store(true, std::memory_order_release);
        for (handed_in_stretch& slot : handed_in_) {
            if (!slot.waiting) continue;
            slot.waiting = false;
            release(*slot.buffer);
        }
    }

    static void release(output_buffer& buffer) {
        buffer.unwritten.store(false, std::memory_order_release);
        buffer.unwritten.notify_all();
    }

    // Waits until `buffer` is written (true) or the run has stopped.
    bool wait_written(const output_buffer& buffer) const {
        const auto until = std::chrono::steady_clock::now() + AWAKE_WAIT;
        while (buffer.unwritten.load(std::memory_order_acquire)) {
            if (stopped_.load(std::memory_order_acquire)) return false;
            if (std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            } else {
                buffer.unwritten.wait(true, std::memory_order_acquire);
            }
        }
        return !stopped_.load(std::memory_order_acquire);
    }

    void work(buffers& own) {
        for (unsigned taken = 0;; ++taken) {
            // The buffers go by turns, so the one to fill next holds this thread's older stretch.
            output_buffer& output = own.output[taken % 2];
            if (!wait_written(output)) return;
            const uint64_t j = next_.fetch_add(1, std::memory_order_relaxed);
            if (j >= stretches_) return;
            if (!take(own, output, j)) return;
        }
    }

    // Reads and expands stretch j into `output` and hands it in; false once the run has stopped.
    bool take(buffers& own, output_buffer& output, uint64_t j) {
        const uint64_t start = j * EXPANSION_STRETCH;
        const size_t wanted = static_cast<size_t>(
            length_ - start < EXPANSION_STRETCH ? length_ - start : EXPANSION_STRETCH);
        if (own.input == nullptr)
            own.input.reset(new (std::nothrow) unsigned char[EXPANSION_STRETCH]);
        if (output.bytes == nullptr) {
            output.bytes.reset(new (
                std::nothrow) unsigned char[EXPANSION_STRETCH * tables_.longest + EXPANDER_PAD]);
        }
        // Short of memory, the stream, which needs far less, goes on from this stretch.
        const bool have_memory = own.input != nullptr && output.bytes != nullptr;
        size_t got = 0;
        bool read_failed = false;
        while (have_memory && got < wanted) {
            const ssize_t read = ::pread(fd_, own.input.get() + got, wanted - got,
                                         static_cast<off_t>(offset_ + start + got));
            if (read < 0) {
                if (errno == EINTR) continue;
                read_failed = true;
                break;
            }
            if (read == 0) break;  // the file is shorter than it was
            got += static_cast<size_t>(read);
        }
        const unsigned char* const input = own.input.get();
        const size_t expanded =
            read_failed ? 0 : static_cast<size_t>(find_text_stop(input, input + got) - input);
        handed_in_stretch stretch;
        stretch.waiting = true;
        stretch.buffer = &output;
        stretch.length =
            expanded > 0 ? expand_short_block(tables_, input, expanded, output.bytes.get()) : 0;
        stretch.read_failed = read_failed;
        stretch.ends_run = expanded < wanted;
        stretch.resume = offset_ + start + expanded;
        output.unwritten.store(true, std::memory_order_relaxed);
        return hand_in(j, stretch);
    }

    // Puts stretch j among those waiting, then writes every one whose turn has come.
    bool hand_in(uint64_t j, const handed_in_stretch& stretch) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_.load(std::memory_order_relaxed)) {
            release(*stretch.buffer);
            return false;
        }
        handed_in_[j % handed_in_.size()] = stretch;
        for (;;) {
            handed_in_stretch& next = handed_in_[turn_ % handed_in_.size()];
            if (!next.waiting) return true;
            next.waiting = false;
            try {
                if (next.read_failed) fatal(LUMQ_ERROR_READ_INPUT);
                if (next.length > 0) sink_.write(next.buffer->bytes.get(), next.length);
            } catch (...) {
                failure_ = std::current_exception();
                release(*next.buffer);
                stop_and_release();
                return false;
            }
            release(*next.buffer);
            if (next.ends_run) {
                resume_ = next.resume;
                stop_and_release();
                return false;
            }
            ++turn_;
        }
    }

    const int fd_;
    const uint64_t offset_;
    const uint64_t length_;
    const uint64_t stretches_;
    const expansion_tables& tables_;
    byte_sink& sink_;
    std::atomic<uint64_t> next_{0};
    std::atomic<bool> stopped_{false};
    // The stretches waiting to be written, the next one's number, and what stopped the run;
    // all under the lock. The calling thread reads resume_ and failure_ after joining the rest.
    std::mutex mutex_;
    std::vector<handed_in_stretch> handed_in_;
    std::unique_ptr<buffers[]> buffers_;
    uint64_t turn_ = 0;
    uint64_t resume_;
    std::exception_ptr failure_;
};

}  // namespace

uint64_t expand_in_parallel(int fd, uint64_t offset, uint64_t length, expansion_tables& tables,
                            byte_sink& sink, work_pool& pool, int threads,
                            const sharing_limits& limits, const unsigned char* sample,
                            size_t sample_count) {
    // One thread more for each stretch of text begun.
    const share_limits shares{.per_thread = static_cast<size_t>(limits.text_per_thread),
                              .per_thread_begun = true};
    const int workers = plan_shares(static_cast<size_t>(length), threads, shares).threads;
    if (tables.pair_entry == 0 &&
        length / static_cast<uint64_t>(workers) >= limits.pair_table_share)
        tables.make_pair_table(sample, sample_count);
    stretch_crew crew(fd, offset, length, tables, sink);
    return crew.run(pool, workers);
}

}  // namespace lumq
