// compress_file: one file from its name to its compressed file, every stage in order.
#include "compress_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "compress_text.h"
#include "compressed_writer.h"
#include "fatal.h"
#include "load_text.h"
#include "signal_cleanup.h"
#include "thread_count.h"

namespace lumq {

std::string output_name_for(const std::string& input_name) {
    const size_t slash = input_name.rfind('/');
    const size_t base_start = slash == std::string::npos ? 0 : slash + 1;
    if (input_name.size() - base_start < 3) fatal(LUMQ_ERROR_NAME_TOO_SHORT);
    std::string output_name(input_name, 0, input_name.size() - 3);
    output_name.append("lmq");
    return output_name;
}

namespace {

// Below this the heap block costs little, and the mapping's few calls would weigh more.
constexpr int64_t MAPPED_FROM = 1 << 20;

struct input_file {
    int fd = -1;
    ~input_file() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::unique_ptr<output_file> compress_to_unplaced_file(const char* name, file_workspace& workspace,
                                                       const run_context& run,
                                                       progress_printer& printer) {
    const std::string output_name = output_name_for(name);
    struct stat input_status {};
    const bool input_known = ::stat(name, &input_status) == 0;
    struct stat output_status {};
    // Compressing a file onto itself would destroy it: the normalisation cannot be undone.
    if (output_name == name || (input_known && ::stat(output_name.c_str(), &output_status) == 0 &&
                                output_status.st_dev == input_status.st_dev &&
                                output_status.st_ino == input_status.st_ino))
        fatal(LUMQ_ERROR_WOULD_OVERWRITE);
    // Two inputs of one run with one output name (book.txt and book.tex): the second would
    // replace the first's output.
    struct stat output_entry {};
    if (workspace.outputs != nullptr && ::lstat(output_name.c_str(), &output_entry) == 0 &&
        workspace.outputs->holds(output_entry.st_dev, output_entry.st_ino))
        fatal(LUMQ_ERROR_OVERWRITES_RUN_OUTPUT);

    printer.processing(name, output_name.c_str());
    input_file input;
    input.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) fatal(LUMQ_ERROR_OPEN_INPUT);
    struct stat opened {};
    const bool described = ::fstat(input.fd, &opened) == 0;
    const bool regular = described && S_ISREG(opened.st_mode);
    // A size known to be over the limit is refused before any of it is read.
    if (regular && opened.st_size > MAX_ORIGINAL_SIZE) fatal(LUMQ_ERROR_INPUT_TOO_LARGE);
    text_buffer text;
    const int64_t size_hint = regular ? opened.st_size : 0;
    output_attributes attributes;
    // The mode of what was read, not of whatever the name meant a moment before the open.
    attributes.mode = (described ? opened.st_mode : 0644) & 0666 & ~workspace.umask;
    // Like other compressors, the compressed file carries the time its text was last changed.
    attributes.keeps_time = regular;
    attributes.modified = opened.st_mtim;
    std::unique_ptr<output_file> output;
    // A long file is read straight into the pages of its compressed file, mapped, where the
    // steps then work: the text touches no memory but its own, and it is not copied again
    // when written, as it would be from a heap block. Where the output cannot be made or
    // mapped now, the text is read into the heap and its output made when it is compressed,
    // which then fails as it would have.
    if (regular && size_hint >= MAPPED_FROM) {
        printer.flush();
        try {
            output = std::make_unique<output_file>(output_name, attributes, workspace.pending_slot);
        } catch (const failure&) {
        }
        if (output && !output->map_as_text(text, static_cast<size_t>(size_hint) + 1 + TEXT_SLACK +
                                                     COMPRESSED_HEADER_LIMIT))
            output.reset();
    }
    const int32_t threads = workspace.threads.wanted_for(size_hint);
    // The tables are large: made only once a text is there to compress (or one long enough
    // to be read by the engine's threads is about to be), and kept for the next.
    if (threads > 1) {
        if (!workspace.engine) workspace.engine = std::make_unique<engine_state>();
        // The engine's threads, started for the reading, stay for the steps and later files.
        arm_signal_cleanup();
    }
    load_text(input.fd, text, run.progress, size_hint, threads,
              threads > 1 ? &workspace.engine->pool : nullptr);
    ::close(input.fd);
    input.fd = -1;

    if (!workspace.engine) workspace.engine = std::make_unique<engine_state>();
    engine_state& engine = *workspace.engine;
    settings file_options = run.options;
    file_options.threads = workspace.threads.wanted_for(text.length);
    // The engine's threads stay for later files and may take a signal while this thread holds a
    // name.
    if (file_options.threads > 1) arm_signal_cleanup();
    compress_loaded_text(text, engine, run_context{file_options, run.totals, run.progress});

    if (text_is_mapped(text)) {
        printer.flush();
        const size_t length = place_compressed(engine.definitions, text);
        release_text(text);
        output->set_length(length);
        return output;
    }
    if (output) {
        // The text left the mapping (its file grew while read): the room goes back, and the
        // file is written the plain way.
        output->set_length(0);
    } else {
        // What the file printed is out before its output is made, whatever ends the run then.
        printer.flush();
        output = std::make_unique<output_file>(output_name, attributes, workspace.pending_slot);
    }
    write_compressed(output->sink(), engine.definitions, text);
    return output;
}

void compress_file(const char* name, file_workspace& workspace, const run_context& run,
                   progress_printer& printer) {
    const std::unique_ptr<output_file> output =
        compress_to_unplaced_file(name, workspace, run, printer);
    output->commit();
    if (workspace.outputs != nullptr) workspace.outputs->add(output->device(), output->inode());
}

}  // namespace lumq
