// literal_expansion: the definitions appended one after another.
#include "support/literal_expansion.h"

namespace lumq {

std::string literal_expansion(const std::array<std::string, 256>& definitions,
                              const std::string& text) {
    std::string plain;
    for (const char c : text) {
        if (c == '\0') break;
        plain += definitions[static_cast<unsigned char>(c)];
    }
    return plain;
}

}  // namespace lumq
