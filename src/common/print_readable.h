// print_readable: the readable form of bytes in progress lines: printable ASCII as itself,
// every other value as <n> in decimal.
#pragma once
#include <cstddef>
#include <string>

namespace lumq {

void print_readable(std::string& out, unsigned char byte);
void print_readable_string(std::string& out, const unsigned char* bytes, size_t count);

}  // namespace lumq
