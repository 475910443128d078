// parallel_expansion: a long compressed text in a regular file, expanded by several threads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "byte_sink.h"
#include "text_expander.h"
#include "work_pool.h"

namespace lumq {

// Bytes of compressed text a thread reads and expands at a time: small enough that the few
// buffers that go round stay in the cache and are faulted in once.
constexpr size_t EXPANSION_STRETCH = size_t{1} << 15;
// How much compressed text makes sharing pay. The defaults suit what threads and new memory
// cost here; tests take smaller figures, so that short texts reach every thread.
struct sharing_limits {
    // Text below which the calling thread expands alone: a helper wakes a processor that was
    // idle, which took 0.1 to 0.2 ms here and now and then several, as long as the whole of
    // such a text takes.
    uint64_t single_below = uint64_t{1} << 20;
    // Each thread takes at most this much text: one thread more for each megabyte begun. On a
    // shared 15-processor machine a 2 MB text (the King James Bible) came out fastest at two
    // threads, a fifth faster than at one, and slower again at three or more, each helper's
    // late start and its buffers' page faults costing more than its share saves; a 35 MB text
    // took 44, 28, 22, 17 and 16 ms at 1, 2, 4, 8 and 15 threads.
    uint64_t text_per_thread = uint64_t{1} << 20;
    // A thread's share from which the pair table pays: it is new memory, made by one thread
    // before the others start, and it saves each thread about a nanosecond a byte.
    uint64_t pair_table_share = uint64_t{1} << 20;
};

// Expands the compressed text that begins at `offset` in the regular file `fd` and runs for
// `length` bytes (what the file's size says) onto `sink`, in order, with up to `threads`
// threads of `pool`, the calling one among them; makes the pair table first where that pays, its
// entry size told from `sample`, `sample_count` bytes of the text's start (none of them NUL). Stops
// before the first byte that text mode would change or that ends the text (a carriage return, a
// Ctrl-Z, a NUL; see find_text_stop) and where the file ends; returns that byte's offset, from
// which reading as a stream goes on. Requires tables.all_short. The file's offset is not used or
// moved. A failed read is fatal "could not read input file" once the text before its stretch is
// written; a failed write ends through the sink as usual.
uint64_t expand_in_parallel(int fd, uint64_t offset, uint64_t length, expansion_tables& tables,
                            byte_sink& sink, work_pool& pool, int threads,
                            const sharing_limits& limits, const unsigned char* sample,
                            size_t sample_count);

}  // namespace lumq
