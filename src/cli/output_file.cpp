// output_file: an unnamed file linked into place when complete, or a named temporary file.
#include "output_file.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fatal.h"
#include "signal_cleanup.h"

namespace lumq {

namespace {

constexpr const char* TEMP_PREFIX = ".lumq-";

std::string directory_of(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool exists_without_following(const std::string& name) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 || errno != ENOENT;
}

// In an append-only directory a name can be made but never taken away again: a temporary name
// could neither be renamed over the earlier file nor removed.
bool directory_keeps_every_name(const std::string& directory) {
    const char* path = directory.empty() ? "." : directory.c_str();
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
    // Most file systems report the flag with the directory's status: one call, not three.
    struct statx status {};
    if (::statx(AT_FDCWD, path, 0, 0, &status) == 0 &&
        (status.stx_attributes_mask & STATX_ATTR_APPEND) != 0)
        return (status.stx_attributes & STATX_ATTR_APPEND) != 0;
#endif
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & FS_APPEND_FL) != 0;
#else
    (void)path;
    return false;
#endif
}

// Puts the complete file `temp_name` in the place of `final_name`. A rename over an existing
// file makes ext4 write the new file's data out before the rename returns (its guard for
// programs that replace a file without syncing it), and a short run waits most of its time
// for that. Exchanging the two names and then removing the earlier file is as atomic for
// anyone opening the final name, and is not held up. Where the exchange is refused (an older
// kernel, a file system without it, nothing under the final name) a plain rename does the
// same. Called with the cleanup signals blocked here; until the unlink the temporary name
// holds whichever file is not in place, so a handler in another thread that removes it
// removes the right one.
bool move_into_place(const char* temp_name, const char* final_name) {
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, temp_name, AT_FDCWD, final_name, RENAME_EXCHANGE) == 0) {
        if (::unlink(temp_name) == 0) return true;
        // What held the final name cannot be removed (a directory, which a rename would have
        // refused to replace): it gets its name back, and the temporary name the new file.
        ::renameat2(AT_FDCWD, temp_name, AT_FDCWD, final_name, RENAME_EXCHANGE);
        return false;
    }
#endif
    return ::rename(temp_name, final_name) == 0;
}

}  // namespace

mode_t read_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

output_file::output_file(const std::string& final_name, const output_attributes& attributes,
                         int pending_slot)
    : final_name_(final_name),
      directory_(directory_of(final_name)),
      attributes_(attributes),
      pending_slot_(pending_slot),
      sink_(-1, LUMQ_ERROR_WRITE_OUTPUT_FILE) {
#ifdef O_TMPFILE
    // Open for reading too: where the file cannot be linked by its descriptor, its bytes are
    // read back into a named file.
    const std::string directory = directory_.empty() ? "." : directory_;
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    unnamed_ = fd_ >= 0;
#endif
    if (fd_ < 0) {
        // The file system cannot hold unnamed files: make a named one and publish its name
        // before any handler can see the file exist without it.
        temp_name_ = directory_ + TEMP_PREFIX + "XXXXXX";
        arm_signal_cleanup();
        const cleanup_signals_blocked blocked;
        const pending_creation creating;
        fd_ = ::mkostemp(temp_name_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            temp_name_.clear();
            fatal(LUMQ_ERROR_OPEN_OUTPUT);
        }
        publish_pending_file(pending_slot_, temp_name_.c_str());
    }
    struct stat made {};
    if (::fchmod(fd_, attributes_.mode & 07777) != 0 || ::fstat(fd_, &made) != 0) {
        // The destructor of a half-made object does not run: clean up here.
        discard();
        fatal(LUMQ_ERROR_OPEN_OUTPUT);
    }
    device_ = made.st_dev;
    inode_ = made.st_ino;
    sink_ = fd_sink(fd_, LUMQ_ERROR_WRITE_OUTPUT_FILE);
}

output_file::~output_file() { discard(); }

bool output_file::map_as_text(text_buffer& text, size_t capacity) const {
    // Only a file no other process can open: one that cut a named file short under the mapping
    // would end the run with a signal.
    return unnamed_ && map_text_to_file(text, fd_, capacity);
}

void output_file::set_length(size_t length) {
    if (length > static_cast<size_t>(INT64_MAX) ||
        ::ftruncate(fd_, static_cast<off_t>(length)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(length), SEEK_SET) < 0)
        fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
}

void output_file::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_name_.empty()) {
        const cleanup_signals_blocked blocked;
        ::unlink(temp_name_.c_str());
        withdraw_pending_file(pending_slot_);
        temp_name_.clear();
    }
}

std::string output_file::temp_name_for_linking() const {
    // Random enough not to meet another run's name; a clash only costs another try.
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(::getpid()) << 32) ^ reinterpret_cast<uintptr_t>(this);
    std::string name = directory_ + TEMP_PREFIX;
    for (int i = 0; i < 6; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        name.push_back(LETTERS[(state >> 33) % (sizeof LETTERS - 1)]);
    }
    return name;
}

bool output_file::link_by_descriptor(const std::string& name) const {
    // Kernels since 6.10 let the process that opened a file link it by its descriptor (older
    // ones only a privileged process); elsewhere its entry under /proc names it.
    if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
           0;
}

void output_file::link_unnamed(const cleanup_signals_blocked& blocked) {
    // Nothing holds the final name yet: the file can take it at once, whole.
    if (!exists_without_following(final_name_)) {
        // A signal already waiting ends the run before the file takes its name.
        if (blocked.signal_waiting()) return;
        if (link_by_descriptor(final_name_)) {
            unnamed_ = false;
            return;
        }
        if (errno != EEXIST) return copy_to_named_or_fail(errno);
    }
    // An earlier file holds the name: link beside it, then take its place atomically.
    if (directory_keeps_every_name(directory_)) fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temp_name_for_linking();
        int link_error = 0;
        {
            // A handler running in another thread, where one is armed, waits until the name
            // is published.
            const pending_creation creating;
            if (link_by_descriptor(name)) {
                temp_name_ = std::move(name);
                publish_pending_file(pending_slot_, temp_name_.c_str());
                unnamed_ = false;
                return;
            }
            link_error = errno;
        }
        if (link_error != EEXIST) return copy_to_named_or_fail(link_error);
    }
    fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
}

void output_file::copy_to_named_or_fail(int link_error) {
    // Only where neither way of linking exists (an older kernel without /proc) does the file
    // go through a named copy; any other failure to link is the run's end.
    const bool no_way_to_link = link_error == ENOENT && ::access("/proc/self/fd", X_OK) != 0;
    if (!no_way_to_link || directory_keeps_every_name(directory_))
        fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
    std::string name = directory_ + TEMP_PREFIX + "XXXXXX";
    int named = -1;
    {
        const pending_creation creating;
        named = ::mkostemp(name.data(), O_CLOEXEC);
        if (named < 0) fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
        temp_name_ = std::move(name);
        publish_pending_file(pending_slot_, temp_name_.c_str());
    }
    // From here the named file is the output: the unnamed one goes, and discard() takes the
    // named one away on failure.
    const int unnamed = fd_;
    fd_ = named;
    unnamed_ = false;
    struct stat made {};
    bool copied = ::fchmod(named, attributes_.mode & 07777) == 0 && ::fstat(named, &made) == 0;
    device_ = made.st_dev;
    inode_ = made.st_ino;
    static constexpr size_t PIECE = 1 << 16;
    unsigned char piece[PIECE];
    for (off_t offset = 0; copied;) {
        const ssize_t got = ::pread(unnamed, piece, PIECE, offset);
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t put = 0; copied && put < got;) {
            const ssize_t more = ::write(named, piece + put, static_cast<size_t>(got - put));
            copied = more > 0;
            put += more;
        }
        offset += got;
    }
    ::close(unnamed);
    if (copied && attributes_.keeps_time) {
        const timespec times[2] = {{0, UTIME_OMIT}, attributes_.modified};
        copied = ::futimens(named, times) == 0;
    }
    if (!copied) fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
}

void output_file::close_or_fail() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        discard();
        fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
    }
}

void output_file::commit() {
    if (attributes_.keeps_time) {
        const timespec times[2] = {{0, UTIME_OMIT}, attributes_.modified};
        if (::futimens(fd_, times) != 0) {
            discard();
            fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
        }
    }
    // The cleanup signals wait from here on: any name made on the way is gone again, or the
    // file is in place, before one of them can end the run. Any other thread blocks them too
    // or came after the cleanup was armed, so the name needs no handler of its own.
    const cleanup_signals_blocked blocked;
    if (unnamed_) {
        try {
            link_unnamed(blocked);
        } catch (...) {
            discard();
            throw;
        }
        if (unnamed_) return;  // a signal is waiting: it ends the run as the block ends
        // Linked straight to its final name, which nothing held before: a failed close (the
        // data may be lost) takes the name away again.
        if (temp_name_.empty()) {
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0) {
                ::unlink(final_name_.c_str());
                fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
            }
            return;
        }
    }
    close_or_fail();
    // A signal that came before the file was in place keeps the earlier output, as if the
    // signal had come a moment sooner.
    if (blocked.signal_waiting() || !move_into_place(temp_name_.c_str(), final_name_.c_str())) {
        const bool interrupted = blocked.signal_waiting();
        ::unlink(temp_name_.c_str());
        withdraw_pending_file(pending_slot_);
        temp_name_.clear();
        if (!interrupted) fatal(LUMQ_ERROR_WRITE_OUTPUT_FILE);
        return;  // the signal is delivered as the block ends
    }
    withdraw_pending_file(pending_slot_);
    temp_name_.clear();
}

}  // namespace lumq
