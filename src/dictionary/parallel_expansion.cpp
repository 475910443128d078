// parallel_expansion: stretches of a compressed text read, expanded and written by turns.
//
// Every byte of a compressed text expands on its own, so the text may be cut anywhere: stretch j
// is the EXPANSION_STRETCH bytes from j * EXPANSION_STRETCH on. Each thread (the calling one
// among them) takes the next stretch, reads it with pread (so the copies out of the page cache
// are shared out too), expands it into buffers of its own, waits until every earlier stretch is
// written and writes its own. So the output is the bytes one thread writes, in the same order,
// whatever the number of threads and however they are scheduled, and memory stays at two
// buffers a thread whatever the text's length; the buffers are used again and again, which
// matters where new memory costs far more than the copying it holds.
//
// A thread that stops the run (a stop byte, a failed read, a failed write) does so at its turn,
// with everything before it written, and the threads after it write nothing. A failure is
// carried to the calling thread, which throws it once every thread is joined; a closed pipe's
// SIGPIPE ends the process from whichever thread writes, as it does with one.
#include "parallel_expansion.h"

#include <unistd.h>
#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "fatal.h"
#include "text_reader.h"

namespace lumq {

namespace {

// A stretch takes a fraction of a millisecond, about what waking a sleeping thread costs here,
// so a thread that waits yields its core for this long before it sleeps.
constexpr std::chrono::microseconds AWAKE_WAIT{1000};
// The turn of a run that has stopped: no later stretch is written.
constexpr uint64_t STOPPED = UINT64_MAX;

// The first helper tends to be queued on the processor of the thread that starts it, and would
// wait there while that thread works, until the run is nearly over: two threads came out
// slower than one. So it may run anywhere but there (later ones find other processors idle).
void keep_off_this_processor(std::thread& helper) {
#if defined(__linux__)
    const int here = ::sched_getcpu();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (here < 0 || here >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    CPU_CLR(here, &allowed);
    // With no other processor allowed, sharing this one cannot be helped.
    if (CPU_COUNT(&allowed) == 0) return;
    ::pthread_setaffinity_np(helper.native_handle(), sizeof allowed, &allowed);
#else
    static_cast<void>(helper);
#endif
}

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

    ~stretch_crew() {
        stop();
        for (std::thread& thread : threads_) thread.join();
    }

    // Runs with up to `workers` threads, the calling one included; returns where the stream
    // goes on. Throws the failure that stopped the run, if one did.
    uint64_t run(int workers) {
        threads_.reserve(static_cast<size_t>(workers - 1));
        for (int i = 1; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
                if (i == 1) keep_off_this_processor(threads_.back());
            } catch (const std::system_error&) {
                // A process limit, say: the threads that did start share the stretches.
                break;
            }
        }
        work();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        if (failure_) std::rethrow_exception(failure_);
        return resume_;
    }

private:
    struct buffers {
        std::unique_ptr<unsigned char[]> input;
        std::unique_ptr<unsigned char[]> output;
    };

    void stop() {
        turn_.store(STOPPED, std::memory_order_release);
        turn_.notify_all();
    }

    // Waits until stretch j's turn to be written has come (true) or the run has stopped.
    bool wait_turn(uint64_t j) {
        const auto until = std::chrono::steady_clock::now() + AWAKE_WAIT;
        for (;;) {
            const uint64_t seen = turn_.load(std::memory_order_acquire);
            if (seen == j) return true;
            if (seen == STOPPED) return false;
            if (std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            } else {
                turn_.wait(seen, std::memory_order_acquire);
            }
        }
    }

    void work() {
        buffers own;
        for (;;) {
            const uint64_t j = next_.fetch_add(1, std::memory_order_relaxed);
            if (j >= stretches_ || turn_.load(std::memory_order_acquire) == STOPPED) return;
            if (!take(own, j)) return;
        }
    }

    // Reads, expands and at its turn writes stretch j; false once the run has stopped.
    bool take(buffers& own, uint64_t j) {
        const uint64_t start = j * EXPANSION_STRETCH;
        const size_t wanted = static_cast<size_t>(
            length_ - start < EXPANSION_STRETCH ? length_ - start : EXPANSION_STRETCH);
        if (own.input == nullptr) {
            own.input.reset(new (std::nothrow) unsigned char[EXPANSION_STRETCH]);
            own.output.reset(new (
                std::nothrow) unsigned char[EXPANSION_STRETCH * tables_.longest + EXPANDER_PAD]);
        }
        // Short of memory, the stream, which needs far less, goes on from this stretch.
        const bool have_memory = own.input != nullptr && own.output != nullptr;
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
        const size_t output_length =
            expanded > 0 ? expand_short_block(tables_, input, expanded, own.output.get()) : 0;

        if (!wait_turn(j)) return false;
        try {
            if (read_failed) fatal("could not read input file");
            if (output_length > 0) sink_.write(own.output.get(), output_length);
        } catch (...) {
            failure_ = std::current_exception();
            stop();
            return false;
        }
        if (expanded < wanted) {
            resume_ = offset_ + start + expanded;
            stop();
            return false;
        }
        turn_.store(j + 1, std::memory_order_release);
        turn_.notify_all();
        return true;
    }

    const int fd_;
    const uint64_t offset_;
    const uint64_t length_;
    const uint64_t stretches_;
    const expansion_tables& tables_;
    byte_sink& sink_;
    std::atomic<uint64_t> next_{0};
    // The stretch whose turn it is to be written, or STOPPED. The thread that stops the run
    // sets resume_ or failure_ first; the calling thread reads them after joining the others.
    std::atomic<uint64_t> turn_{0};
    uint64_t resume_;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace

uint64_t expand_in_parallel(int fd, uint64_t offset, uint64_t length, expansion_tables& tables,
                            byte_sink& sink, int threads, const sharing_limits& limits,
                            const unsigned char* sample, size_t sample_count) {
    const uint64_t useful = (length + limits.text_per_thread - 1) / limits.text_per_thread;
    int workers = static_cast<int>(useful < static_cast<uint64_t>(threads) ? useful : threads);
    if (workers < 1) workers = 1;
    if (tables.pair_entry == 0 &&
        length / static_cast<uint64_t>(workers) >= limits.pair_table_share)
        tables.make_pair_table(sample, sample_count);
    stretch_crew crew(fd, offset, length, tables, sink);
    return crew.run(workers);
}

}  // namespace lumq
