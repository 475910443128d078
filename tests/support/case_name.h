// case_name: a table row's description made into a test name, so a failing row names itself.
#pragma once
#include <string>

namespace lumq {

// Letters and digits kept, every other run of bytes one underscore: GoogleTest accepts only
// such names for parameterised cases.
inline std::string case_name(const std::string& description) {
    std::string name;
    for (const char c : description) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (kept)
            name.push_back(c);
        else if (!name.empty() && name.back() != '_')
            name.push_back('_');
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

}  // namespace lumq
