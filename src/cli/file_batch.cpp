// file_batch: workers compress files ahead; the main thread puts them in place in order.
//
// A worker takes the next file when the window allows: at most `window` files started and not
// yet in place (each holds at most a descriptor once done), and the running files' memory
// bound (1.5 times the input and 16 MB each) within half the physical memory, one file always
// allowed. A file's lines are held until its turn, in argument order, comes: then what it held
// is printed, its summary filled in from the run totals so far, and its later lines go out as
// they are made, as one at a time would show them. The main thread renames each file into
// place in its turn, so the order of the renames is the argument order.
#include "file_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "compress_file.h"
#include "fatal.h"
#include "progress_printer.h"
#include "signal_cleanup.h"

namespace lumq {

namespace {

constexpr uint64_t FIXED_MEMORY_PER_FILE = 16u << 20;

// A directory entry: what a rename into place replaces.
struct name_entry {
    dev_t device;
    ino_t directory;
    std::string base;
    bool operator<(const name_entry& other) const {
        return std::tie(device, directory, base) <
               std::tie(other.device, other.directory, other.base);
    }
};

bool entry_of(const std::string& name, name_entry& entry) {
    const size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    entry.base = slash == std::string::npos ? name : name.substr(slash + 1);
    struct stat status {};
    if (entry.base.empty() || ::stat(directory.c_str(), &status) != 0) return false;
    entry.device = status.st_dev;
    entry.directory = status.st_ino;
    return true;
}

struct planned_file {
    const char* name = nullptr;
    int must_follow = 0;        // files before this index are in place before it starts
    uint64_t memory_bound = 0;  // what it may hold while it runs
};

// When a file may start. A name that an earlier file's rename could change the meaning of
// (its input or output is that file's output, or it is a symbolic link, missing, or not a
// regular file) waits until every file before it is in place, as one at a time would.
std::vector<planned_file> plan_files(char* const names[], int count) {
    std::vector<planned_file> plan(static_cast<size_t>(count));
    std::map<name_entry, int> outputs;  // the latest earlier file writing each entry
    int after_linked_output = 0;        // a rename over a symbolic link may redirect any name
    for (int j = 0; j < count; ++j) {
        planned_file& file = plan[static_cast<size_t>(j)];
        file.name = names[j];
        file.must_follow = after_linked_output;
        const auto wait_for_all = [&] { file.must_follow = j; };
        const auto wait_for_writer = [&](const name_entry& entry) {
            const auto found = outputs.find(entry);
            if (found != outputs.end())
                file.must_follow = std::max(file.must_follow, found->second + 1);
        };
        struct stat status {};
        name_entry input;
        if (::lstat(file.name, &status) != 0 || !S_ISREG(status.st_mode) ||
            !entry_of(file.name, input)) {
            wait_for_all();
        } else {
            file.memory_bound = static_cast<uint64_t>(status.st_size) / 2 * 3;
            wait_for_writer(input);
        }
        file.memory_bound += FIXED_MEMORY_PER_FILE;
        std::string output_name;
        try {
            output_name = output_name_for(file.name);
        } catch (const failure&) {
            wait_for_all();  // it fails in its turn
            continue;
        }
        name_entry output;
        if (!entry_of(output_name, output)) {
            wait_for_all();
            continue;
        }
        wait_for_writer(output);
        if (::lstat(output_name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            wait_for_all();
            after_linked_output = j + 1;
        }
        outputs[output] = j;
    }
    return plan;
}

// Thrown from a file's progress when the run has failed before it: its work is wasted.
struct run_abandoned {};

counters added(const counters& first, const counters& second) {
    return {first.codes_made + second.codes_made, first.give_back_steps + second.give_back_steps,
            first.recombinations + second.recombinations};
}

// What one file prints: held until its turn comes, then written as it is made, so the file
// whose turn it is shows its progress live, as one at a time does.
struct file_lines {
    static constexpr size_t NO_SUMMARY = static_cast<size_t>(-1);

    std::mutex mutex;
    bool live = false;               // its turn has come: lines go straight to standard output
    std::string held;                // lines made before its turn
    size_t summary_at = NO_SUMMARY;  // where in `held` the summary goes
    counters before;                 // the run totals of the files before it, once live
};

class batch_progress : public progress_printer {
public:
    batch_progress(bool quiet, file_lines& lines, const std::atomic<bool>& abandoned)
        : progress_printer(quiet), lines_(lines), abandoned_(abandoned) {}

    void step_begins(int32_t length, int32_t original_size) override {
        if (abandoned_.load(std::memory_order_relaxed)) throw run_abandoned{};
        progress_printer::step_begins(length, original_size);
    }

    // The summary shows run totals, which a file cannot know before its turn: until then only
    // its place among the lines is noted.
    void summary(const counters& file_totals) override {
        if (quiet()) return;
        const std::lock_guard<std::mutex> lock(lines_.mutex);
        if (!lines_.live) {
            lines_.summary_at = lines_.held.size();
            return;
        }
        std::string text;
        progress_printer(false, &text).summary(added(lines_.before, file_totals));
        std::fwrite(text.data(), 1, text.size(), stdout);
    }

protected:
    void deliver(const std::string& text, bool flush) override {
        const std::lock_guard<std::mutex> lock(lines_.mutex);
        if (!lines_.live) {
            lines_.held += text;
            return;
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (flush) std::fflush(stdout);
    }

private:
    file_lines& lines_;
    const std::atomic<bool>& abandoned_;
};

struct file_job {
    file_lines lines;
    std::unique_ptr<batch_progress> printer;
    counters file_totals;
    std::unique_ptr<output_file> output;
    std::exception_ptr error;
    std::time_t start = 0;
    bool done = false;
};

class batch {
public:
    batch(char* const names[], int count, const settings& options, int32_t workers)
        : plan_(plan_files(names, count)), jobs_(static_cast<size_t>(count)), options_(options) {
        thread_limit_ = std::max<int32_t>(1, options.threads / workers);
        window_ = std::min<int>(MAX_PENDING_FILES, 4 * workers);
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long page_size = ::sysconf(_SC_PAGESIZE);
        memory_budget_ = pages > 0 && page_size > 0
                             ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 2
                             : UINT64_MAX;
        umask_ = read_umask();
        threads_.reserve(static_cast<size_t>(workers));
        try {
            for (int32_t w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still do the work; none at all cannot.
            if (threads_.empty()) throw;
        } catch (...) {
            // An allocation failing on the way: the threads already running must end before
            // this half-made batch goes, or their destruction ends the process.
            stop();
            fatal(LUMQ_ERROR_OUT_OF_MEMORY);
        }
    }
    ~batch() { stop(); }
    batch(const batch&) = delete;
    batch& operator=(const batch&) = delete;

    // Gives file `index` its turn (in order from 0): what it printed so far comes out and the
    // rest as it is made. Then waits for it, adds its counts to `totals` and returns its job.
    file_job& finished(int index, counters& totals) {
        file_job& job = jobs_[static_cast<size_t>(index)];
        {
            const std::lock_guard<std::mutex> lock(job.lines.mutex);
            // A summary already reached has its counts final: they came before it.
            if (job.lines.summary_at != file_lines::NO_SUMMARY) {
                std::string summary;
                progress_printer(options_.quiet, &summary).summary(added(totals, job.file_totals));
                job.lines.held.insert(job.lines.summary_at, summary);
            }
            std::fwrite(job.lines.held.data(), 1, job.lines.held.size(), stdout);
            std::fflush(stdout);
            job.lines.held.clear();
            job.lines.before = totals;
            job.lines.live = true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return job.done; });
        lock.unlock();
        totals = added(totals, job.file_totals);
        std::fflush(stdout);
        return job;
    }

    // File `index` is in place: its slot in the window is free.
    void placed(int index) {
        const std::unique_ptr<output_file>& output = jobs_[static_cast<size_t>(index)].output;
        outputs_.add(output->device(), output->inode());
        jobs_[static_cast<size_t>(index)].output.reset();
        const std::lock_guard<std::mutex> lock(mutex_);
        placed_ = index + 1;
        changed_.notify_all();
    }

    void stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            abandoned_.store(true);
            changed_.notify_all();
        }
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    bool may_start(size_t index) const {
        const planned_file& file = plan_[index];
        return static_cast<int>(index) < placed_ + window_ && placed_ >= file.must_follow &&
               (running_memory_ == 0 || running_memory_ + file.memory_bound <= memory_budget_);
    }

    void work() {
        // Signals go to the main thread; a handler there waits for a name being published here.
        block_cleanup_signals_in_this_thread();
        file_workspace workspace;
        workspace.outputs = &outputs_;
        workspace.umask = umask_;
        workspace.thread_limit = thread_limit_;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return abandoned_.load() || next_ >= plan_.size() || may_start(next_);
            });
            if (abandoned_.load() || next_ >= plan_.size()) return;
            const size_t index = next_++;
            running_memory_ += plan_[index].memory_bound;
            lock.unlock();
            run_file(index, workspace);
            lock.lock();
            running_memory_ -= plan_[index].memory_bound;
            jobs_[index].done = true;
            changed_.notify_all();
        }
    }

    void run_file(size_t index, file_workspace& workspace) {
        file_job& job = jobs_[index];
        job.start = std::time(nullptr);
        workspace.pending_slot = static_cast<int>(index % MAX_PENDING_FILES);
        try {
            job.printer = std::make_unique<batch_progress>(options_.quiet, job.lines, abandoned_);
            const run_context run{options_, job.file_totals, *job.printer};
            job.output = compress_to_unplaced_file(plan_[index].name, workspace, run, *job.printer);
        } catch (const run_abandoned&) {
            // Nobody waits for this file any more.
        } catch (...) {
            job.error = std::current_exception();
        }
    }

    std::vector<planned_file> plan_;
    std::vector<file_job> jobs_;
    settings options_;
    int window_ = 1;
    int32_t thread_limit_ = 1;  // for each file's steps: the threads shared among the workers
    uint64_t memory_budget_ = 0;
    mode_t umask_ = 022;
    run_outputs outputs_;  // those in place

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;  // the next file a worker takes
    int placed_ = 0;   // files in place, from the first
    uint64_t running_memory_ = 0;
    std::atomic<bool> abandoned_{false};
    std::vector<std::thread> threads_;  // last: they stop before the rest goes
};

}  // namespace

bool compress_side_by_side(char* const names[], int count, const settings& options, bool timing,
                           counters& totals, int32_t threads) {
    const int32_t workers = std::min<int32_t>(threads, count);
    settings batch_options = options;
    batch_options.threads = threads;
    std::unique_ptr<batch> started;
    try {
        started = std::make_unique<batch>(names, count, batch_options, workers);
    } catch (const std::system_error&) {
        return false;  // not a single thread could start; nothing has been done yet
    }
    batch& running = *started;
    for (int i = 0; i < count; ++i) {
        file_job& job = running.finished(i, totals);
        if (job.error) {
            running.stop();  // no later file reaches its name
            std::rethrow_exception(job.error);
        }
        job.output->commit();
        if (timing) {
            const std::time_t end = std::time(nullptr);
            progress_printer(options.quiet)
                .elapsed_time(static_cast<double>(end - job.start) / 3600.0);
        }
        running.placed(i);
    }
    return true;
}

}  // namespace lumq
