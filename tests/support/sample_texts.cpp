// sample_texts: the shipped sample and the licence texts kept among the fixtures.
#include "sample_texts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumq {

std::vector<std::pair<std::string, std::string>> sample_texts() {
    const std::string paths[] = {
        std::string(LUMQ_SOURCE_DIR) + "/samples/sample.txt",
        std::string(LUMQ_FIXTURES) + "/GPL-3.txt",
        std::string(LUMQ_FIXTURES) + "/Apache-2.0.txt",
    };
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        if (!file) std::abort();  // they are part of the source tree
        std::stringstream content;
        content << file.rdbuf();
        texts.emplace_back(path, content.str());
    }
    return texts;
}

}  // namespace lumq
