// output_file: temporary file, rename into place, and cleanup on interrupt.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fatal.h"

namespace lumq {

namespace {

// The one temporary file that may exist; read by the signal handler, hence a plain pointer.
const char* volatile pending_temp_name = nullptr;

void remove_pending_and_die(int signal_number) {
    const char* name = pending_temp_name;
    if (name != nullptr) ::unlink(name);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

std::string temp_pattern_for(const std::string& final_name) {
    const size_t slash = final_name.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
    return directory + ".lumq-XXXXXX";
}

}  // namespace

void install_interrupt_cleanup() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;  // as under nohup: stay ignored
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

output_file::output_file(const std::string& final_name, mode_t mode)
    : final_name_(final_name),
      temp_name_(temp_pattern_for(final_name)),
      sink_(-1, "could not write output file") {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    // The name is published before the handler can run, so no interrupt leaves the file behind.
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    fd_ = ::mkstemp(temp_name_.data());
    if (fd_ >= 0) pending_temp_name = temp_name_.c_str();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) fatal("could not open output file");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, mode & ~mask & 07777) != 0) {
        // The destructor of a half-made object does not run: clean up here.
        discard();
        fatal("could not open output file");
    }
    sink_ = fd_sink(fd_, "could not write output file");
}

output_file::~output_file() { discard(); }

void output_file::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pending_temp_name != nullptr) {
        ::unlink(temp_name_.c_str());
        pending_temp_name = nullptr;
    }
}

void output_file::commit() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fatal("could not write output file");
    if (::rename(temp_name_.c_str(), final_name_.c_str()) != 0)
        fatal("could not write output file");
    pending_temp_name = nullptr;
}

}  // namespace lumq
