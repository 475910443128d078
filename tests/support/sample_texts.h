// sample_texts: the real texts the tests run over, all in the source tree: the shipped sample
// and two licence texts (GPL-3 and Apache-2.0, copied verbatim, as their licences allow).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace lumq {

// (path, content) of each text.
std::vector<std::pair<std::string, std::string>> sample_texts();

}  // namespace lumq
