// byte_sink: descriptor writes that retry short writes and interruptions.
#include "byte_sink.h"

#include <unistd.h>

#include <cerrno>

#include "fatal.h"

namespace lumq {

// Passes on whatever is still unwritten until count reaches zero; an empty write makes no system
// call.
void fd_sink::write(const void* bytes, size_t count) {
    const char* cursor = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd_, cursor, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            fatal(failure_code_);
        }
        // Retrying after a zero return could loop forever, since count would not shrink.
        if (written == 0) fatal(failure_code_);
        cursor += written;
        count -= static_cast<size_t>(written);
    }
}

}  // namespace lumq
