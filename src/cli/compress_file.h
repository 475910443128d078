// compress_file: one file from its name to its compressed file beside it.
#pragma once
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine_state.h"
#include "output_file.h"
#include "progress_printer.h"
#include "thread_count.h"

namespace lumq {

// The compressed file's name: the last three bytes of the base name become "lmq". Fatal with
// "input file name too short" when the base name has fewer than three bytes.
std::string output_name_for(const std::string& input_name);

// The files a run has put in place, by device and inode: a later input whose output name holds
// one of them would replace an output of the same run, and the user would keep one of the two.
class run_outputs {
public:
    void add(dev_t device, ino_t inode) {
        const std::lock_guard<std::mutex> lock(mutex_);
        placed_.emplace(device, inode);
    }
    bool holds(dev_t device, ino_t inode) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return placed_.count({device, inode}) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> placed_;
};

// What a file's compression needs besides the run: the engine, made on first use and kept for
// the next file, and how its output file is made.
struct file_workspace {
    std::unique_ptr<engine_state> engine;
    mode_t umask = 022;    // the process's, read once
    int pending_slot = 0;  // the signal cleanup's slot for a named temporary file
    // The threads the run allows its files, decided when a text first is large enough to ask
    // (a small file never pays for the look at the processors).
    run_threads threads;
    // Where the run notes its outputs, and each file looks before it starts; none: not looked at.
    run_outputs* outputs = nullptr;
};

// Fatal "output file would overwrite an output of this run" when the output name holds a file
// the run put in place. Prints the "processing" line, then loads, prepares and compresses the file
// and writes its compressed file, which is complete but not yet under its name. `printer` is the
// run's progress sink.
std::unique_ptr<output_file> compress_to_unplaced_file(const char* name, file_workspace& workspace,
                                                       const run_context& run,
                                                       progress_printer& printer);

// The above, then the file put in place and noted among the run's outputs.
void compress_file(const char* name, file_workspace& workspace, const run_context& run,
                   progress_printer& printer);

}  // namespace lumq
