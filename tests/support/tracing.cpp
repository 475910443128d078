// tracing: whether strace can run here, and the environment a traced run needs.
#include "tracing.h"

#include <cstdlib>

namespace lumq {

bool strace_works() {
    static const bool works = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
    return works;
}

std::string traced_environment() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") +
           (options != nullptr && *options != '\0' ? std::string(options) + ":" : "") +
           "detect_leaks=0";
}

}  // namespace lumq
