// output_file: a compressed file is written under a temporary name and renamed into place
// only when complete, so no failure or interrupt ever leaves half a file or loses an old one.
#pragma once
#include <sys/types.h>

#include <string>

#include "byte_sink.h"

namespace lumq {

// Removes a pending temporary file on SIGINT, SIGTERM and SIGHUP, then dies by the signal.
void install_interrupt_cleanup();

class output_file {
public:
    // Creates the temporary file beside `final_name` with permission bits `mode` (less the
    // umask); fatal "could not open output file" when it cannot.
    output_file(const std::string& final_name, mode_t mode);
    ~output_file();  // removes the temporary file unless committed
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    byte_sink& sink() { return sink_; }
    // Closes and renames onto the final name; fatal "could not write output file" on failure.
    void commit();

private:
    void discard();  // closes and removes the temporary file

    std::string final_name_;
    std::string temp_name_;
    int fd_ = -1;
    fd_sink sink_;
};

}  // namespace lumq
