// sample_texts: the real texts the tests run over: the shipped sample and, where the system
// has them, a few documents that every Debian system carries.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace lumq {

// (name, content) of each text found.
std::vector<std::pair<std::string, std::string>> sample_texts();

}  // namespace lumq
