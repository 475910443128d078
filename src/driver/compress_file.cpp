// compress_file: one file from its name to its compressed file, every stage in order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cleanups.h"
#include "compressed_format.h"
#include "driver.h"
#include "fatal.h"
#include "output_file.h"
#include "print_readable.h"

// The length test counts from the last slash, so the three bytes cut never reach into the
// directory part. For "docs/a.txt" the base name starts at 5 and has 5 bytes; cutting three leaves
// "docs/a." and the result is "docs/a.lmq".
std::string output_name_for(const std::string& input_name) {
    const size_t slash = input_name.rfind('/');
    const size_t base_start = slash == std::string::npos ? 0 : slash + 1;
    if (input_name.size() - base_start < 3) fatal("input file name too short");
    std::string output_name(input_name, 0, input_name.size() - 3);
    output_name.append("lmq");
    return output_name;
}

namespace {

void report_nearly_empty_slots(const slot_census& census) {
    int count = 0;
    for (unsigned v = 1; v < 256; ++v) count += census.frequency[v] >= 1 && census.frequency[v] <= 9;
    std::printf("nearly empty character slots: %d\n", count);
    if (count == 0) return;
    std::printf("   ");
    for (unsigned v = 1; v < 256; ++v)
        if (census.frequency[v] >= 1 && census.frequency[v] <= 9) print_readable(static_cast<unsigned char>(v));
    std::printf("\n");
}

// Closes the descriptor on every way out of the scope, including the exception that fatal throws;
// -1 means there is nothing to close.
struct input_file {
    int fd = -1;
    ~input_file() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Returns the number of steps tried, counting a last one for which compress_step returned false,
// so the result is at least 1.
int32_t compress_loaded_text(text_buffer& text, const settings& options, counters& totals,
                             engine_state& engine, cycle_guard& guard) {
    if (options.filter) {
        apply_cleanups(text, options);
        reflow_text(text, options);
    }
    // Taken after the filter, so the length check in the loop measures against the text as
    // filtered, not as read.
    text.uncompressed_length = text.length;
    begin_compression(engine, guard, text);
    if (!options.quiet) std::printf("empty character slots: %d\n", census_slots(text, engine.census));

    int32_t steps = 0;
    for (;;) {
        ++steps;
        if (!compress_step(text, options, totals, engine, guard)) break;
        // Compares lengths only, and only after a step that returned true; the mismatch line is
        // printed even under quiet, just before the failure.
        if (options.check) {
            const int64_t expanded = expanded_length(engine.definitions, text);
            if (expanded != text.uncompressed_length) {
                std::printf("un %d de %lld\n", text.uncompressed_length,
                            static_cast<long long>(expanded));
                fatal("un/de mismatch");
            }
        }
        if (!note_state(guard, engine, text)) break;
    }

    if (!options.quiet) {
        std::printf("empty character slots: %d\n", census_slots(text, engine.census));
        report_nearly_empty_slots(engine.census);
        std::printf("compressions:     %d\n", totals.compressions);
        std::printf("decompressions:   %d\n", totals.decompressions);
        std::printf("recombinations:   %d\n", totals.recombinations);
    }
    return steps;
}

void compress_file(const char* name, const settings& options, counters& totals,
                   engine_state& engine, cycle_guard& guard) {
    const std::string output_name = output_name_for(name);
    // A failed stat is not fatal here: the open below reports a name that cannot be opened, and
    // the output mode falls back to 0644.
    struct stat input_status {};
    const bool input_known = ::stat(name, &input_status) == 0;
    // Device and inode are compared as well as names, since a link can give the input a second
    // name.
    struct stat output_status {};
    // Compressing a file onto itself would destroy it: the normalisation cannot be undone.
    if (output_name == name ||
        (input_known && ::stat(output_name.c_str(), &output_status) == 0 &&
         output_status.st_dev == input_status.st_dev && output_status.st_ino == input_status.st_ino))
        fatal("output file would overwrite input file");

    std::printf("processing %s to %s...\n", name, output_name.c_str());
    input_file input;
    input.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) fatal("could not open input file");
    struct stat opened {};
    const bool regular = ::fstat(input.fd, &opened) == 0 && S_ISREG(opened.st_mode);
    text_buffer text;
    load_text(input.fd, text, options, regular ? opened.st_size : 0);
    ::close(input.fd);
    // Keeps the destructor from closing the same number again, which the output file may have
    // taken by then.
    input.fd = -1;

    compress_loaded_text(text, options, totals, engine, guard);

    std::fflush(stdout);
    // Keeps only the read and write bits: an input of mode 0755 gives 0644, before the umask is
    // applied.
    const mode_t mode = (input_known ? input_status.st_mode : 0644) & 0666;
    output_file output(output_name, mode);
    write_compressed(output.sink(), engine.definitions, text);
    output.commit();
}
