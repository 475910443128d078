// print_readable: shows bytes on standard output, printable ASCII as itself, the rest as <n>.
#pragma once
#include <cstddef>

void print_readable(unsigned char byte);
void print_readable_string(const unsigned char* bytes, size_t count);
