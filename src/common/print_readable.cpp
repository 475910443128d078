// print_readable: the readable form of bytes in progress lines.
#include "print_readable.h"

namespace lumq {

void print_readable(std::string& out, unsigned char byte) {
    if (byte >= 32 && byte <= 126) {
        out.push_back(static_cast<char>(byte));
    } else {
        out.push_back('<');
        out.append(std::to_string(byte));
        out.push_back('>');
    }
}

void print_readable_string(std::string& out, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) print_readable(out, bytes[i]);
}

}  // namespace lumq
