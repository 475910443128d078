// literal_replace_all: step by step, exactly as the method is stated: find, overwrite, close the
// gap by moving the rest of the string, resume at the replacement.
#include "support/literal_replace_all.h"

#include <cstring>
#include <string>

namespace lumq {

int32_t literal_replace_all(text_buffer& text, const unsigned char* search, size_t search_length,
                            const unsigned char* replacement, size_t replacement_length) {
    const std::string a(reinterpret_cast<const char*>(search), search_length);
    const std::string b(reinterpret_cast<const char*>(replacement), replacement_length);
    char* const start = reinterpret_cast<char*>(text.bytes());
    start[text.length] = '\0';
    int32_t count = 0;
    char* position = start;
    for (;;) {
        char* p = std::strstr(position, a.c_str());
        if (p == nullptr) {
            return count;
        }
        std::memcpy(p, b.data(), b.size());
        if (b.size() < a.size()) {
            std::memmove(p + b.size(), p + a.size(), std::strlen(p + a.size()) + 1);
        }
        ++count;
        text.length -= static_cast<int32_t>(a.size() - b.size());
        position = p;
    }
}

}  // namespace lumq
