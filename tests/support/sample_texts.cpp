// sample_texts: texts read from the source tree and the system.
#include "sample_texts.h"

#include <fstream>
#include <sstream>

namespace lumq {

std::vector<std::pair<std::string, std::string>> sample_texts() {
    const std::string paths[] = {
        std::string(LUMQ_SOURCE_DIR) + "/samples/sample.txt",
        "/usr/share/common-licenses/GPL-3",
        "/usr/share/common-licenses/Apache-2.0",
    };
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        if (!file) continue;
        std::stringstream content;
        content << file.rdbuf();
        texts.emplace_back(path, content.str());
    }
    return texts;
}

}  // namespace lumq
