// tracing: running the command under strace, to make one system call fail or to see its calls.
#pragma once
#include <string>

namespace lumq {

// Whether strace is installed and may trace here (ptrace can be forbidden in a container).
bool strace_works();

// The ASAN_OPTIONS assignment a traced run needs: the leak checker of a sanitized build cannot
// run under ptrace, the rest of the sanitizer can. Quote it for the shell as one word.
std::string traced_environment();

}  // namespace lumq

#define SKIP_WITHOUT_STRACE()                                              \
    if (!::lumq::strace_works())                                           \
    GTEST_SKIP() << "strace is missing or may not trace here (ptrace not " \
                    "permitted): no fault injection"
