// reader_fuzz_checks: what the reader's and the streaming expander's fuzzers look for, shared
// with the replay test. Each returns an empty string when the input passes, else the first
// difference found.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumq {

// Four bytes seed a script of calls (seeks, reads of random sizes, lines, ranges, the count and
// the size), the rest is a compressed file opened by a reader: every answer must agree with
// the naive expansion of the file, bytes before a failure and the failure itself included.
std::string check_reader(const uint8_t* data, size_t size);

// Two bytes seed the sizes of the pieces (from one byte up), the rest is a compressed file fed
// to the streaming expander in those pieces: the text and the failure must be the naive
// expansion's.
std::string check_stream_expansion(const uint8_t* data, size_t size);

}  // namespace lumq
