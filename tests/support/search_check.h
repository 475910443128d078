// search_check: the library's search of a compressed text against the model that expands
// first, on a text, patterns and options all taken from arbitrary bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumq {

// Empty when lumq::search gives the model's lines, at the vector level the input picks; else
// what differed.
std::string check_search(const uint8_t* data, size_t size);

}  // namespace lumq
