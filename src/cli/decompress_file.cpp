// decompress_file: a compressed file's text to standard output.
#include "decompress_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "byte_sink.h"
#include "decompressor.h"
#include "fatal.h"
#include "parallel_expansion.h"
#include "thread_count.h"

namespace lumq {

namespace {

bool same_file(int first, int second) {
    struct stat first_status {
    }, second_status{};
    return ::fstat(first, &first_status) == 0 && ::fstat(second, &second_status) == 0 &&
           S_ISREG(first_status.st_mode) && first_status.st_dev == second_status.st_dev &&
           first_status.st_ino == second_status.st_ino;
}

}  // namespace

void refuse_inputs_that_are_standard_output(char* const names[], int count) {
    struct stat output {};
    // Only a regular file can be read back as it is written.
    if (::fstat(1, &output) != 0 || !S_ISREG(output.st_mode)) return;
    for (int i = 0; i < count; ++i) {
        struct stat input {};
        const bool known = std::strcmp(names[i], "-") == 0 ? ::fstat(0, &input) == 0
                                                           : ::stat(names[i], &input) == 0;
        if (known && input.st_dev == output.st_dev && input.st_ino == output.st_ino)
            fatal(LUMQ_ERROR_WOULD_OVERWRITE);
    }
}

void decompress_file(const char* name, run_threads& threads, work_pool& pool) {
    const bool from_standard_input = std::strcmp(name, "-") == 0;
    const int fd = from_standard_input ? 0 : ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal(LUMQ_ERROR_OPEN_INPUT);
    struct closer {
        int fd;
        ~closer() {
            if (fd > 0) ::close(fd);
        }
    } closing{fd};
    if (same_file(fd, 1)) fatal(LUMQ_ERROR_WOULD_OVERWRITE);
    // Text already buffered on standard output goes first.
    std::fflush(stdout);
    fd_sink standard_output(1, LUMQ_ERROR_WRITE_OUTPUT);
    // Only a file long enough to share out looks the thread count up: that costs the system a
    // few file reads, as much as a short file's whole expansion.
    struct stat status {};
    const bool shareable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                           static_cast<uint64_t>(status.st_size) >= sharing_limits{}.single_below;
    decompress_descriptor(fd, standard_output, shareable ? threads.allowed() : 1, sharing_limits{},
                          &pool);
}

}  // namespace lumq
