// output_file: a compressed file appears under its name only when complete, so no failure,
// signal or kill ever leaves half a file behind or loses an earlier output of that name.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>

#include "byte_sink.h"
#include "signal_cleanup.h"
#include "text_buffer.h"

namespace lumq {

// What the finished file takes from its input.
struct output_attributes {
    mode_t mode = 0644;  // permission bits as they are to be, the umask already applied
    bool keeps_time = false;
    timespec modified{};  // the input's modification time, when keeps_time
};

// The process's umask, read once (reading it means setting it, which threads must not race).
mode_t read_umask();

class output_file {
public:
    // Where Linux allows it, an unnamed file in the directory of `final_name`; elsewhere a named
    // temporary file beside it, published in `pending_slot` for the signal cleanup. Fatal
    // "could not open output file" when neither can be made or given its mode.
    output_file(const std::string& final_name, const output_attributes& attributes,
                int pending_slot);
    ~output_file();  // leaves nothing behind unless committed
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    byte_sink& sink() { return sink_; }
    // Maps the still empty unnamed file as `text`'s block of `capacity` bytes (see
    // map_text_to_file); false where it cannot be (a named file is never mapped), and then the
    // file is of no use.
    bool map_as_text(text_buffer& text, size_t capacity) const;
    // Cuts the file to `length` bytes and writes on from there: how the mapped text's file gets
    // its length, or an abandoned mapping's room is given back. Fatal "could not write output
    // file" on failure.
    void set_length(size_t length);
    // Gives the complete file its time and its name: linked under a temporary name that then
    // takes the final one's place (or linked straight to it when nothing holds that name yet),
    // the earlier file going at once. Fatal
    // "could not write output file" on failure, leaving any earlier file of that name as it was.
    void commit();
    // The file's device and inode, which it keeps under its final name once committed.
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }

private:
    void discard();
    bool link_by_descriptor(const std::string& name) const;  // false with errno on failure
    void link_unnamed(const cleanup_signals_blocked& blocked);
    void copy_to_named_or_fail(int link_error);
    void close_or_fail();
    std::string temp_name_for_linking() const;

    std::string final_name_;
    std::string directory_;  // of final_name_, ending in '/', or empty
    std::string temp_name_;  // the name while named, else empty
    output_attributes attributes_;
    int pending_slot_;
    int fd_ = -1;
    bool unnamed_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    fd_sink sink_;
};

}  // namespace lumq
