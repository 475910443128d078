// parallel_expansion: a long compressed text in a regular file, expanded by several threads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "byte_sink.h"
#include "text_expander.h"

namespace lumq {

// Bytes of compressed text a thread reads and expands at a time: small enough that the few
// buffers that go round stay in the cache and are faulted in once.
constexpr size_t EXPANSION_STRETCH = size_t{1} << 15;
// How much compressed text makes sharing pay. The defaults suit what threads and new memory
// cost here; tests take smaller figures, so that short texts reach every thread.
struct sharing_limits {
    // Text below which the calling thread expands alone. A helper starts on a processor that
    // was idle, and waking one took from 0.2 to 5 ms on a shared virtual machine (1 ms
    // typically), while the calling thread alone expands a megabyte a millisecond: texts of 2
    // and 4 MB came out no faster with helpers, often slower, those of 8 MB about even and
    // those of 16 MB and more a third faster or better.
    uint64_t single_below = uint64_t{8} << 20;
    // Text each thread must have for one more to pay: a thread costs about what expanding a
    // tenth of a megabyte does, and each buffer it brings is new memory to fault in.
    uint64_t text_per_thread = uint64_t{1} << 19;
    // A thread's share from which the pair table pays: it is new memory, made by one thread
    // before the others start, and it saves each thread about a nanosecond a byte.
    uint64_t pair_table_share = uint64_t{1} << 20;
};

// Expands the compressed text that begins at `offset` in the regular file `fd` and runs for
// `length` bytes (what the file's size says) onto `sink`, in order, with up to `threads`
// threads, the calling one among them; makes the pair table first where that pays, its entry
// size told from `sample`, `sample_count` bytes of the text's start (none of them NUL). Stops
// before the first byte that text mode would change or that ends the text (a carriage return, a
// Ctrl-Z, a NUL; see find_text_stop) and where the file ends; returns that byte's offset, from
// which reading as a stream goes on. Requires tables.all_short. The file's offset is not used or
// moved. A failed read is fatal "could not read input file" once the text before its stretch is
// written; a failed write ends through the sink as usual.
uint64_t expand_in_parallel(int fd, uint64_t offset, uint64_t length, expansion_tables& tables,
                            byte_sink& sink, int threads, const sharing_limits& limits,
                            const unsigned char* sample, size_t sample_count);

}  // namespace lumq
