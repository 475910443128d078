// file_lines: --lines and --list, each file opened by a reader.
#include "file_lines.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "byte_sink.h"
#include "fatal.h"
#include "lumq/lumq.h"
#include "thread_count.h"

namespace lumq {

namespace {

// Prints chosen lines of one compressed file, or a table of sizes for several, through the reader
// interface. Both paths open a reader, hand it to an owner that closes it on every way out, and
// then query it. Printing lines selects the range first and then copies pieces to descriptor 1
// until the reader gives none, with any failure going to fatal. Listing instead reports a failing
// file and moves on to the next one.
struct reader_closer {
    void operator()(lumq_reader* reader) const { lumq_reader_close(reader); }
};
using owned_reader = std::unique_ptr<lumq_reader, reader_closer>;

// A file long enough that counting its codes on several threads pays for looking the thread
// count up.
constexpr uint64_t LONG_FILE = uint64_t{8} << 20;

// The pointer goes to its owner before the status is looked at, so a reader made by a failing open
// is closed too.
lumq_error open_reader(const char* name, owned_reader& reader) {
    lumq_reader* made = nullptr;
    const lumq_error status = std::strcmp(name, "-") == 0 ? lumq_reader_open_fd(0, &made)
                                                          : lumq_reader_open_path(name, &made);
    reader.reset(made);
    return status;
}

void check(lumq_error status) {
    if (status != LUMQ_OK) fatal(status);
}

// The share of the text's size that compression saved, in per cent, as gzip -l shows it.
double saved_share(uint64_t compressed, uint64_t text) {
    // An empty text would divide by zero.
    if (text == 0) return 0.0;
    // Converted before subtracting, since the unsigned difference would wrap when compression made
    // the file larger: 25 bytes for a text of 100 gives 75.0, 120 bytes gives -20.0.
    return 100.0 * (static_cast<double>(text) - static_cast<double>(compressed)) /
           static_cast<double>(text);
}

void print_row(uint64_t compressed, uint64_t text, uint64_t lines, const char* codes,
               const char* name) {
    std::printf("%19llu %19llu %5.1f%% %12llu %5s %s\n",
                static_cast<unsigned long long>(compressed), static_cast<unsigned long long>(text),
                saved_share(compressed, text), static_cast<unsigned long long>(lines), codes, name);
}

}  // namespace

void print_file_lines(const char* name, uint64_t first, uint64_t last) {
    owned_reader reader;
    check(open_reader(name, reader));
    const uint64_t count = last == UINT64_MAX ? UINT64_MAX : last - first + 1;
    check(lumq_reader_select_lines(reader.get(), first - 1, count));
    // The sink writes to the descriptor past stdio's buffer, so text printed earlier has to leave
    // first.
    std::fflush(stdout);
    fd_sink standard_output(1, LUMQ_ERROR_WRITE_OUTPUT);
    const size_t room = size_t{1} << 17;
    const std::unique_ptr<char[]> buffer(new char[room]);
    for (;;) {
        size_t got = 0;
        check(lumq_reader_read(reader.get(), buffer.get(), room, &got));
        if (got == 0) break;
        standard_output.write(buffer.get(), got);
    }
}

int list_files(char* const names[], int count) {
    // As every option does without a file: nothing.
    if (count <= 0) return LUMQ_OK;
    std::printf("%19s %19s %6s %12s %5s %s\n", "compressed", "uncompressed", "ratio", "lines",
                "codes", "name");
    // Later failures are still reported, but do not replace this one.
    int first_failure = LUMQ_OK;
    uint64_t total_compressed = 0, total_text = 0, total_lines = 0;
    int listed = 0;
    run_threads threads;  // looked up for the first long file, kept for the rest
    for (int i = 0; i < count; ++i) {
        owned_reader reader;
        uint64_t text = 0;
        uint64_t lines = 0;
        lumq_error status = open_reader(names[i], reader);
        // Each step runs only while the ones before it succeeded, so a failed reader is not
        // queried further and status keeps the first error.
        if (status == LUMQ_OK && lumq_reader_compressed_size(reader.get()) >= LONG_FILE)
            status = lumq_reader_set_threads(reader.get(), threads.allowed());
        if (status == LUMQ_OK) status = lumq_reader_expanded_size(reader.get(), &text);
        if (status == LUMQ_OK) status = lumq_reader_line_count(reader.get(), &lines);
        if (status != LUMQ_OK) {
            // Rows already printed come out ahead of the message when both streams share a
            // terminal or log.
            std::fflush(stdout);
            std::fprintf(stderr, "lumq: %s: %s\n", names[i], lumq_error_message(status));
            std::fflush(stderr);
            if (first_failure == LUMQ_OK) first_failure = status;
            continue;
        }
        const uint64_t compressed = lumq_reader_compressed_size(reader.get());
        char codes[16];
        // Made into text because the totals row leaves this column empty.
        std::snprintf(codes, sizeof codes, "%d", lumq_reader_codes_defined(reader.get()));
        print_row(compressed, text, lines, codes, names[i]);
        total_compressed += compressed;
        total_text += text;
        total_lines += lines;
        ++listed;
    }
    if (count > 1) print_row(total_compressed, total_text, total_lines, "", "(totals)");
    (void)listed;
    return first_failure;
}

}  // namespace lumq
