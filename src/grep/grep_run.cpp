// grep_run: lumqgrep from its command line to its exit status.
#include "grep_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_sink.h"
#include "byte_values.h"
#include "decompressor.h"
#include "grep_file_search.h"
#include "grep_options.h"
#include "grep_printer.h"
#include "grep_regex.h"
#include "grep_threads.h"
#include "lumq/lumq.h"
#include "lumq/lumq.hpp"
#include "search_lines.h"
#include "search_source.h"
#include "text_reader.h"
#include "thread_count.h"
#include "work_pool.h"

namespace lumq {

namespace {

// A file's bytes: mapped where it is a regular file, else read whole.
class file_bytes {
public:
    file_bytes() = default;
    file_bytes(const file_bytes&) = delete;
    file_bytes& operator=(const file_bytes&) = delete;
    ~file_bytes() {
        if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
    }

    // False with errno set when the file cannot be read.
    bool load(int fd) {
        struct stat status;
        if (::fstat(fd, &status) != 0) return false;
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (S_ISREG(status.st_mode) && status.st_size > 0) {
            void* map =
                ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                mapped_ = map;
                mapped_size_ = static_cast<size_t>(status.st_size);
                view_ = std::string_view(static_cast<const char*>(map), mapped_size_);
                return true;
            }
        }
        char chunk[1 << 16];
        while (true) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) break;
            owned_.append(chunk, static_cast<size_t>(n));
        }
        view_ = owned_;
        return true;
    }
    std::string_view view() const { return view_; }

private:
    void* mapped_ = nullptr;
    size_t mapped_size_ = 0;
    std::string owned_;
    std::string_view view_;
};

// A file that the decompressor reads otherwise than byte for byte (a carriage return, a
// Ctrl-Z, a NUL, a line feed of another meaning), searched as it is expanded rather than
// expanded whole first: pieces of about PIECE bytes cut at line feeds, each starting with the
// lines of the one before that leading context may reach back to. Memory stays about a piece.
class piece_search : public byte_sink {
public:
    static constexpr size_t PIECE = size_t{4} << 20;

    // Thrown out of the expansion once the walk needs no more of the text.
    struct done {};

    using walk = std::function<void(const search_source& source, size_t from, size_t keep_from)>;
    piece_search(int64_t before, const std::function<bool()>& finished, const walk& search)
        : before_(before), finished_(finished), search_(search) {
        // Room for a piece and the expander's next write at once, so that the buffer is not
        // grown (and copied, both copies held) as the first piece comes in.
        buffer_.reserve(PIECE + (size_t{1} << 20));
    }

    void write(const void* bytes, size_t count) override {
        buffer_.append(static_cast<const char*>(bytes), count);
        if (buffer_.size() - from_ >= PIECE) search(false);
    }

    // Searches what is left: the text's last lines.
    void finish() { search(true); }

private:
    void search(bool last) {
        size_t cut = buffer_.size();
        if (!last) {
            const void* nl = memrchr(buffer_.data() + from_, '\n', buffer_.size() - from_);
            if (nl == nullptr) return;  // no whole line yet
            cut = static_cast<size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1;
        }
        if (cut == from_) return;
        // The next piece keeps up to `before_` whole lines of this one.
        size_t keep = cut;
        for (int64_t k = 0; k < before_ && keep > 0; ++k) {
            const void* nl = keep >= 2 ? memrchr(buffer_.data(), '\n', keep - 1) : nullptr;
            keep = nl ? static_cast<size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1 : 0;
        }
        set_plain_text(std::string_view(buffer_.data(), cut), source_);
        search_(source_, from_, keep);
        if (finished_()) throw done{};
        buffer_.erase(0, keep);
        from_ = cut - keep;
    }

    int64_t before_;
    std::function<bool()> finished_;
    walk search_;
    std::string buffer_;
    size_t from_ = 0;  // the bytes before are lines kept from the piece before
    search_source source_;
};

class grep_run {
public:
    grep_run(const grep_options& options, grep_printer& printer)
        : options_(options), printer_(printer) {
        patterns_ = split_patterns(options.patterns);
        // A file of no patterns matches nothing; otherwise the fixed search takes every set
        // that holds no special character.
        bool plain = true;
        for (const std::string& p : patterns_)
            if (!is_plain_pattern(p, options.syntax)) plain = false;
        if (!plain) {
            regex_ = std::make_unique<compiled_regex>(patterns_, options.syntax, options);
            for (const std::string& warning : regex_->warnings())
                std::fprintf(stderr, "lumqgrep: warning: %s\n", warning.c_str());
        }
        const bool by_regex =
            grep_uses_regex_matcher(patterns_, options.syntax, options.whole_words);
        printing_.takes_line_feed = options.whole_words && options.whole_lines && by_regex;
        printing_.start_is_word_border = options.whole_words && !options.whole_lines && !by_regex;
    }

    void complain(const std::string& name, const std::string& message) {
        trouble_ = true;
        if (options_.no_messages) return;
        printer_.out().flush();
        std::fprintf(stderr, "lumqgrep: %s: %s\n", name.c_str(), message.c_str());
    }

    // The threads a search of `size` bytes takes: one more for each TEXT_PER_THREAD, up to
    // those allowed. A search runs at gigabytes a second, so that waking a thread for less
    // costs more than the thread saves (on the Bible's 2 MB, four threads took longer than one).
    static constexpr size_t TEXT_PER_THREAD = size_t{1} << 20;
    int threads_for(size_t size) const {
        return static_cast<int>(
            std::clamp<size_t>(size / TEXT_PER_THREAD, 1, static_cast<size_t>(threads_)));
    }

    std::unique_ptr<line_finder> make_finder(const search_source& source) const {
        if (regex_) return std::make_unique<regex_line_finder>(source, *regex_);
        match_options matching;
        matching.ignore_case = options_.ignore_case;
        matching.whole_words = options_.whole_words;
        matching.whole_lines = options_.whole_lines;
        return std::make_unique<fixed_line_finder>(source, patterns_, matching);
    }

    // A file read otherwise than byte for byte, searched as it is expanded (see piece_search).
    bool search_expanding(std::string_view bytes, const std::string& name, bool show_name) {
        walk_carry carry = start_carry(options_);
        // Every piece's bytes stand for themselves: one finder serves them all.
        std::unique_ptr<line_finder> finder;
        piece_search pieces(
            options_.before, [&] { return carry.done; },
            [&](const search_source& source, size_t from, size_t keep_from) {
                if (!finder) finder = make_finder(source);
                // A piece's lines are found by several threads where they pay; this one
                // writes them.
                std::unique_ptr<line_finder> shared;
                if (threads_ > 1 && parallel_line_finder::pays(source.text.size(), threads_))
                    shared = std::make_unique<parallel_line_finder>(source, *finder, threads_);
                search_piece(options_, source, shared ? *shared : *finder, name, show_name,
                             printer_, state_, printing_, from, keep_from, carry);
            });
        text_reader reader;
        reader.memory = bytes;
        bool damaged = false;
        try {
            decompress_stream(reader, pieces);
            pieces.finish();
        } catch (const piece_search::done&) {
        } catch (const failure& failed) {
            if (failed.not_compressed()) {
                complain(name, failed.what());
                return true;
            }
            damaged = true;
            try {
                pieces.finish();
            } catch (const piece_search::done&) {
            }
        }
        const uint64_t selected = finish_file(options_, name, show_name, printer_, carry.selected);
        if (selected > 0) any_selected_ = true;
        if (damaged) complain(name, "corrupt compressed file");
        return !(options_.quiet && selected > 0);
    }

    // Searches the bytes of one file; false when the run is to end (-q found a line).
    bool search_bytes(std::string_view bytes, const std::string& name, bool show_name) {
        search_source source;
        try {
            if (!open_search_source_in_place(bytes, source, threads_for(bytes.size()), &pool_))
                return search_expanding(bytes, name, show_name);
        } catch (const failure& failed) {
            complain(name, failed.what());
            return true;
        }
        std::unique_ptr<line_finder> finder = make_finder(source);
        // A long text is searched by several threads, each over its own stretch of lines: each
        // writes its stretch's output where no line's output depends on another's, else they
        // only find lines, which this thread prints in order.
        const int threads = threads_for(source.text.size());
        const bool parallel =
            threads > 1 && parallel_line_finder::pays(source.text.size(), threads);
        std::unique_ptr<line_finder> shared;
        if (parallel && !walks_in_shares(options_))
            shared = std::make_unique<parallel_line_finder>(source, *finder, threads);
        const uint64_t selected =
            search_file(options_, source, shared ? *shared : *finder, name, show_name, printer_,
                        state_, parallel && !shared ? threads : 1, printing_, &pool_);
        if (selected > 0) any_selected_ = true;
        if (source.damaged) complain(name, "corrupt compressed file");
        return !(options_.quiet && selected > 0);
    }

    bool search_descriptor(int fd, const std::string& name, bool show_name) {
        file_bytes bytes;
        if (!bytes.load(fd)) {
            complain(name, std::strerror(errno));
            return true;
        }
        return search_bytes(bytes.view(), name, show_name);
    }

    // A file named on the command line, or found under a directory (`found`: then files that
    // are not compressed are passed over, as grep -r passes over binary files with -I).
    bool search_path(const std::string& path, const std::string& shown, bool show_name,
                     bool found) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
        if (fd < 0) {
            complain(shown, std::strerror(errno));
            return true;
        }
        struct stat status;
        if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            ::close(fd);
            if (!options_.recursive) {
                complain(shown, "Is a directory");
                return true;
            }
            return search_directory(path, shown);
        }
        if (found) {
            char first[MAGIC_LINE_LENGTH];
            const ssize_t n = ::pread(fd, first, sizeof first, 0);
            if (n != static_cast<ssize_t>(sizeof first) ||
                std::memcmp(first, MAGIC_LINE, sizeof first) != 0) {
                ::close(fd);
                return true;
            }
        }
        const bool go_on = search_descriptor(fd, shown, show_name);
        ::close(fd);
        return go_on;
    }

    bool search_directory(const std::string& path, const std::string& shown) {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            complain(shown, std::strerror(errno));
            return true;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        const bool show_name = options_.with_file_names != 0;
        for (const std::string& name : names) {
            const std::string child =
                path.empty() || path.back() == '/' ? path + name : path + "/" + name;
            const std::string child_shown =
                shown.empty() ? name : (shown.back() == '/' ? shown + name : shown + "/" + name);
            struct stat status;
            // Links met on the way are not followed, nor devices and pipes read.
            if (::lstat(child.c_str(), &status) != 0) {
                complain(child_shown, std::strerror(errno));
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                if (!search_directory(child, child_shown)) return false;
            } else if (S_ISREG(status.st_mode)) {
                if (!search_path(child, child_shown, show_name, true)) return false;
            }
        }
        return true;
    }

    int run() {
        std::vector<std::string> files = options_.files;
        const bool implicit_directory = files.empty() && options_.recursive;
        if (files.empty()) files.push_back(options_.recursive ? "." : "-");
        const bool show_name =
            options_.with_file_names == 1 || (options_.with_file_names == -1 && files.size() > 1);
        for (const std::string& file : files) {
            bool go_on = true;
            if (file == "-") {
                go_on = search_descriptor(STDIN_FILENO, options_.label, show_name);
            } else if (implicit_directory) {
                go_on = search_directory(".", "");
            } else {
                go_on = search_path(file, file, show_name, false);
            }
            if (!go_on) break;
        }
        if (!printer_.out().flush()) {
            std::fprintf(stderr, "lumqgrep: write error: %s\n", std::strerror(errno));
            return 2;
        }
        if (options_.quiet && any_selected_) return 0;
        if (trouble_) return 2;
        return any_selected_ ? 0 : 1;
    }

private:
    const grep_options& options_;
    grep_printer& printer_;
    std::vector<std::string> patterns_;
    std::unique_ptr<compiled_regex> regex_;
    match_printing printing_;
    grep_run_state state_;
    int threads_ = run_threads().allowed();
    work_pool pool_;  // the threads of every file's look for odd bytes and of its walk
    bool any_selected_ = false;
    bool trouble_ = false;
};

}  // namespace

int run_lumqgrep(int argc, char** argv) {
    grep_options options;
    int status = 2;
    switch (read_command_line(argc, argv, options, status)) {
    case command_line_result::usage_error: return status;
    case command_line_result::help: std::fputs(grep_help_text(), stdout); return 0;
    case command_line_result::version:
        std::printf("lumqgrep (lumq) %s\n", LUMQ_VERSION_STRING);
        return 0;
    case command_line_result::run: break;
    }
    // Where nothing can be selected, grep ends at once, printing nothing, not even counts or
    // the names of missing files: under -m 0, and where the one pattern is empty (or there is
    // none, which grep reads as the empty pattern inverted) and every line would be passed
    // over. -L still lists the files (unless -q, which it gives way to).
    if (options.list != listing::not_matching || options.quiet) {
        std::vector<std::string> distinct = split_patterns(options.patterns);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        const bool no_patterns = distinct.empty();
        const bool empty = no_patterns || (distinct.size() == 1 && distinct[0].empty());
        const bool inverted = options.invert != no_patterns;
        const bool words_or_lines = !no_patterns && (options.whole_words || options.whole_lines);
        if (options.max_count == 0 || (empty && inverted && !words_or_lines)) return 1;
    }
    grep_output out;
    // GREP_COLOR, the old variable, still gives the match colour where GREP_COLORS does not,
    // with grep's warning that it is old; both are read only when colour is on.
    grep_colors colors;
    if (options.color) {
        const char* legacy = std::getenv("GREP_COLOR");
        bool legacy_used = false;
        colors = read_grep_colors(std::getenv("GREP_COLORS"), legacy, &legacy_used);
        if (legacy_used)
            std::fprintf(stderr,
                         "lumqgrep: warning: GREP_COLOR='%s' is deprecated; use "
                         "GREP_COLORS='mt=%s'\n",
                         legacy, legacy);
    }
    grep_printer printer(out, options.color, colors);
    try {
        grep_run run(options, printer);
        return run.run();
    } catch (const std::runtime_error& failed) {
        out.flush();
        std::fprintf(stderr, "lumqgrep: %s\n", failed.what());
        return 2;
    } catch (const std::bad_alloc&) {
        out.flush();
        std::fprintf(stderr, "lumqgrep: memory exhausted\n");
        return 2;
    }
}

}  // namespace lumq
