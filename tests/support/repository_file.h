// repository_file: the bytes of a file of the source tree, named from its top.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

namespace lumq {

// Empty when the file cannot be read, which the caller's own checks then show.
inline std::string repository_file(const std::string& path) {
    std::ifstream file(std::string(LUMQ_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace lumq
