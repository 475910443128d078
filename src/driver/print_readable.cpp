// print_readable: the readable form of bytes in progress lines.
#include "print_readable.h"

#include <cstdio>

void print_readable(unsigned char byte) {
    if (byte >= 32 && byte <= 126)
        std::putchar(byte);
    else
        std::printf("<%d>", byte);
}

void print_readable_string(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) print_readable(bytes[i]);
}
