// entry: the usage text, the option scan and the loop over file arguments.
#include "entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "compress_file.h"
#include "decompress_file.h"
#include "fatal.h"
#include "file_batch.h"
#include "file_lines.h"
#include "option_scanner.h"
#include "output_file.h"
#include "progress_printer.h"
#include "signal_cleanup.h"
#include "thread_count.h"
#include "work_pool.h"

namespace lumq {

namespace {

constexpr const char* USAGE_TEXT =
    "LUMQ V1.2 by the lumq developers\n\n"
    "lumq -d file...         decompress to standard output\n"
    "lumq [options] file...  compress files .txt -> .lmq\n\n"
    "   -c                   more internal checking\n"
    "   -l n                 set output line length\n"
    "   -n                   don't filter the input\n"
    "   -q                   operate quietly\n"
    "   -r                   allow resubstitutions\n"
    "   -t                   issue timing statistics\n";

// --help: the usage text, which a run without arguments prints alone, then what it leaves
// unsaid: the long options, and what -n does and does not turn off.
constexpr const char* HELP_MORE =
    "   --list               list compressed files: sizes, ratio, lines, codes\n"
    "   --lines=A-B          with -d: print lines A to B only (from 1; A- to the\n"
    "                        end; A alone: one line)\n"
    "   --help, --version    this text; the version\n\n"
    "The input is normalised (layout, accented letters, runs of dots, stars and\n"
    "hyphens, paragraphs re-flowed to the line length) unless -n is given. With or\n"
    "without -n it is read as text: carriage returns are dropped and a Ctrl-Z\n"
    "ends the text.\n";

// Text asked for on standard output is the whole job: a failure to write it is one too.
int print_and_succeed(const char* text) {
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal(LUMQ_ERROR_WRITE_OUTPUT);
    return 0;
}

// A standard descriptor the run was started without (cron and daemons close them) would be the
// first one a file of lumq's gets: progress lines meant for standard output would land inside an
// output file. Each closed one is taken by /dev/null, opened the other way round (standard input
// for writing, the others for reading), so that it still fails every use as a closed one does.
void occupy_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        // Without /dev/null (a bare chroot) nothing can hold the place: the run goes on as
        // before. Opened elsewhere, it is moved into place.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

int run_lumq(int argc, char* argv[]) {
    occupy_closed_standard_descriptors();
    if (argc <= 1) return print_and_succeed(USAGE_TEXT);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE_TEXT, stdout);
        return print_and_succeed(HELP_MORE);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return print_and_succeed("lumq 1.2\n");

    const command_line line = scan_command_line(argc, argv);
    // A file-size limit fails the write with its message instead of killing silently.
    std::signal(SIGXFSZ, SIG_IGN);
    if (line.list_mode) {
        const int failed = list_files(argv + line.first_file, argc - line.first_file);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal(LUMQ_ERROR_WRITE_OUTPUT);
        // Every file was looked at; the run still ends as a failure does.
        if (failed != LUMQ_OK) return 255;
        return 0;
    }
    if (line.decompress_mode && line.line_range) {
        refuse_inputs_that_are_standard_output(argv + line.first_file, argc - line.first_file);
        for (int i = line.first_file; i < argc; ++i)
            print_file_lines(argv[i], line.first_line, line.last_line);
        return 0;
    }
    if (line.decompress_mode) {
        // A closed pipe keeps its default: the text goes nowhere, so lumq ends by SIGPIPE, as
        // every filter does.
        refuse_inputs_that_are_standard_output(argv + line.first_file, argc - line.first_file);
        run_threads threads;
        work_pool pool;  // started by the first text long enough, kept for the later ones
        for (int i = line.first_file; i < argc; ++i) decompress_file(argv[i], threads, pool);
        return 0;
    }
    // Progress lines that meet a closed pipe are lost, but the compressed files still matter.
    std::signal(SIGPIPE, SIG_IGN);
    const int file_count = argc - line.first_file;
    if (file_count <= 0) return 0;

    counters totals;
    const settings& options = line.options;
    // One file looks the thread count up only if its text is large enough to share out.
    run_threads allowed;
    const int32_t threads = file_count > 1 ? allowed.allowed() : 0;
    // Files made side by side are named while the main thread takes signals.
    if (threads > 1) arm_signal_cleanup();
    if (threads > 1 && compress_side_by_side(argv + line.first_file, file_count, options,
                                             line.timing, totals, threads)) {
        std::fflush(stdout);
        return 0;
    }
    run_outputs outputs;
    file_workspace workspace;
    workspace.outputs = &outputs;
    workspace.umask = read_umask();
    workspace.threads = allowed;
    progress_printer progress(options.quiet);
    const run_context run{options, totals, progress};
    for (int i = line.first_file; i < argc; ++i) {
        const std::time_t start = std::time(nullptr);
        compress_file(argv[i], workspace, run, progress);
        const std::time_t end = std::time(nullptr);
        if (line.timing) progress.elapsed_time(static_cast<double>(end - start) / 3600.0);
    }
    std::fflush(stdout);
    return 0;
}

int report_failure(const failure& failed) {
    if (failed.not_compressed()) {
        std::fputs("not a compressed file\n", stdout);
        std::fflush(stdout);
        return 255;
    }
    std::fflush(stdout);
    if (const auto* coded = dynamic_cast<const coded_failure*>(&failed))
        std::fputs(coded->report().c_str(), stderr);
    std::fprintf(stderr, "lumq abandoned: %s\n", failed.what());
    std::fflush(stderr);
    return 255;
}

}  // namespace lumq
