// literal_block_census: the plain census of a block, a byte at a time with three separate
// tests; the reference the vector paths of take_block_census must agree with.
#pragma once
#include <cstddef>

#include "block_census.h"

namespace lumq {

block_census literal_block_census(const unsigned char* bytes, size_t count);

}  // namespace lumq
