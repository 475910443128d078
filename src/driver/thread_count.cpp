// thread_count: LUMQ_THREADS, or the processors online.
#include "thread_count.h"

#include <unistd.h>

#include <cstdlib>

namespace lumq {

// A value that is not all digits, such as "8x", or that comes to 0 is ignored in favour of the
// processor count.
int32_t choose_thread_count(const char* environment_value, long online_processors) {
    if (environment_value != nullptr && *environment_value != '\0') {
        int64_t value = 0;
        const char* cursor = environment_value;
        // Digits stop being added once the value is past MAX_THREADS, so a long number cannot
        // overflow, but the scan still looks for a non-digit.
        for (; *cursor >= '0' && *cursor <= '9'; ++cursor)
            if (value <= MAX_THREADS) value = value * 10 + (*cursor - '0');
        if (*cursor == '\0' && value >= 1)
            return static_cast<int32_t>(value < MAX_THREADS ? value : MAX_THREADS);
    }
    if (online_processors < 1) return 1;
    return static_cast<int32_t>(online_processors < MAX_DEFAULT_THREADS ? online_processors
                                                                        : MAX_DEFAULT_THREADS);
}

int32_t run_thread_count() {
    return choose_thread_count(std::getenv("LUMQ_THREADS"), ::sysconf(_SC_NPROCESSORS_ONLN));
}

// The division rounds down: a text of five and a half shares gets 5 threads if 8 are allowed and 4
// if 4 are; below two shares it gets 1.
int32_t threads_for_text(int32_t length, int32_t allowed) {
    const int32_t useful = length / TEXT_PER_THREAD;
    if (useful <= 1 || allowed <= 1) return 1;
    return useful < allowed ? useful : allowed;
}

}  // namespace lumq
