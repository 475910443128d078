// decompress_file: a compressed file's text to standard output.
#pragma once

namespace lumq {

void decompress_file(const char* name);

}  // namespace lumq
