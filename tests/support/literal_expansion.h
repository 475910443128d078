// literal_expansion: a compressed text expanded one definition at a time, the plain method the
// expander's padded and pair tables must agree with.
#pragma once
#include <array>
#include <string>

namespace lumq {

// Each byte of `text` up to its first NUL replaced by its definition.
std::string literal_expansion(const std::array<std::string, 256>& definitions,
                              const std::string& text);

}  // namespace lumq
