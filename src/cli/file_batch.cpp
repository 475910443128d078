// file_batch: workers compress files ahead; the main thread puts them in place in order.
//
// The workers are the jobs of a work_pool of the batch's own, one a thread, started while the
// main thread goes on to put the files in place.
//
// A worker takes the next file when the window allows: at most `window` files started and not
// yet in place (each holds at most a descriptor at a time, so the window keeps within the
// descriptor limit), and the running files' memory bound (1.5 times the input and 16 MB each)
// within the memory budget (the lowest of half the physical memory, the process's limits and
// its control group's), one file always allowed. A file's lines are held until its turn, in
// argument order, comes: then what it held is printed, its summary filled in from the run
// totals so far, and its later lines go out as they are made, as one at a time would show
// them. The main thread renames each file into place in its turn, so the order of the renames
// is the argument order.
//
// Files side by side share the memory, the descriptors and the disk: a file may fail for want
// of what the others hold (an allocation, a descriptor, space for its output) where one at a
// time it would not. So a file that fails for anything but its own name, bytes or place is run
// again, once it is its turn, one at a time: every later file is abandoned (its work thrown
// away, its output file gone), the workers end, and the rest of the run goes on as one at a
// time on the main thread, which ends it where one at a time would. An input that cannot be
// read twice (not a regular file) runs with nothing beside it from the start.
#include "file_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>

#include "compress_file.h"
#include "failure_codes.h"
#include "fatal.h"
#include "memory_budget.h"
#include "progress_printer.h"
#include "signal_cleanup.h"
#include "work_pool.h"

namespace lumq {

namespace {

constexpr uint64_t FIXED_MEMORY_PER_FILE = 16u << 20;
// Descriptors kept free for what opens one briefly beside the files (a directory looked at
// before a rename, a named copy of an output, the control group's files).
constexpr long SPARE_DESCRIPTORS = 4;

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
    bool rereadable = false;    // a regular file: it can be run again from its start
};

// When a file may start. A name that an earlier file's rename could change the meaning of
// (its input or output is that file's output, or it is a symbolic link, missing, or not a
// regular file) waits until every file before it is in place, as one at a time would.
std::vector<planned_file> plan_files(char* const names[], int count) {
    std::vector<planned_file> plan(static_cast<size_t>(count));
    std::map<name_entry, int> outputs;  // the latest earlier file writing each entry
    int after_linked_output = 0;        // a rename over a symbolic link may redirect any name
    int after_single_reading = 0;       // an input read once runs with nothing beside it
    for (int j = 0; j < count; ++j) {
        planned_file& file = plan[static_cast<size_t>(j)];
        file.name = names[j];
        file.must_follow = std::max(after_linked_output, after_single_reading);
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
            after_single_reading = j + 1;
        } else {
            file.rereadable = true;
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

// Thrown when not a single thread of the batch could start.
struct no_thread_started {};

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
    size_t printed = 0;              // bytes that went to standard output

    // Writes `text` to standard output; called with the mutex held.
    void put(const std::string& text) {
        printed += text.size();
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
};

// A printer for a file run again: the lines an earlier run printed are not printed twice (the
// same file makes the same lines).
class resumed_printer : public progress_printer {
public:
    resumed_printer(bool quiet, size_t printed) : progress_printer(quiet), skip_(printed) {}

protected:
    void deliver(const std::string& text, bool flush) override {
        const size_t dropped = std::min(skip_, text.size());
        skip_ -= dropped;
        if (dropped < text.size()) progress_printer::deliver(text.substr(dropped), flush);
    }

private:
    size_t skip_;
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
        lines_.put(text);
    }

protected:
    void deliver(const std::string& text, bool flush) override {
        const std::lock_guard<std::mutex> lock(lines_.mutex);
        if (!lines_.live) {
            lines_.held += text;
            return;
        }
        lines_.put(text);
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

// Failures a file's own name, bytes or place decide: run one at a time it ends the same way.
// Any other (memory, descriptors, space, a read or write) may come from what the files beside
// it held.
bool decided_by_the_file(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const failure& failed) {
        switch (code_of_failure(failed)) {
        case LUMQ_ERROR_NOT_COMPRESSED:
        case LUMQ_ERROR_INPUT_TOO_LARGE:
        case LUMQ_ERROR_INPUT_HOLDS_NUL:
        case LUMQ_ERROR_LENGTH_MISMATCH:
        case LUMQ_ERROR_LAYOUT_FILTER:
        case LUMQ_ERROR_NAME_TOO_SHORT:
        case LUMQ_ERROR_WOULD_OVERWRITE:
        case LUMQ_ERROR_OVERWRITES_RUN_OUTPUT: return true;
        default: return false;
        }
    } catch (...) {
        return false;
    }
}

// The address space a thread's stack takes.
uint64_t thread_stack_size() {
    struct rlimit stack {};
    return ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
               ? std::min<uint64_t>(stack.rlim_cur, 64u << 20)
               : 8u << 20;
}

// Descriptors the process may still open: its limit less those open now.
long descriptors_left() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > (rlim_t{1} << 30))
        return LONG_MAX;
    long open = 0;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(listing))
            if (entry->d_name[0] != '.') ++open;
        ::closedir(listing);
        --open;  // the listing's own
    } else {
        for (int fd = 0; fd < static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 4096)); ++fd)
            if (::fcntl(fd, F_GETFD) != -1) ++open;
    }
    return static_cast<long>(limit.rlim_cur) - open;
}

class batch {
public:
    batch(char* const names[], int count, const settings& options, int32_t workers,
          run_outputs& outputs)
        : plan_(plan_files(names, count)),
          jobs_(static_cast<size_t>(count)),
          options_(options),
          outputs_(outputs) {
        thread_limit_ = std::max<int32_t>(1, options.threads / workers);
        // A file in the window holds one descriptor at a time: its input, then its output.
        const long descriptors = descriptors_left() - SPARE_DESCRIPTORS;
        window_ = static_cast<int>(
            std::clamp<long>(descriptors, 1, std::min<long>(MAX_PENDING_FILES, 4L * workers)));
        umask_ = read_umask();
        {
            // The workers wait for the budget, which counts their stacks as space in use.
            const std::lock_guard<std::mutex> lock(mutex_);
            try {
                // A job a thread, each taking files until none is left; fewer threads than
                // asked for still do the work, none at all cannot.
                workers_ = pool_.start(workers, workers, work_job_);
                if (workers_ == 0) throw no_thread_started{};
            } catch (const no_thread_started&) {
                throw;
            } catch (...) {
                // An allocation failing on the way: the threads already running must end
                // before this half-made batch goes, or their destruction ends the process.
                abandoned_.store(true);
            }
            if (!abandoned_.load()) {
                try {
                    set_memory_budget();
                } catch (...) {
                    abandoned_.store(true);
                }
            }
            changed_.notify_all();
        }
        if (abandoned_.load()) {
            stop();
            fatal(LUMQ_ERROR_OUT_OF_MEMORY);
        }
    }
    ~batch() { stop(); }
    batch(const batch&) = delete;
    batch& operator=(const batch&) = delete;

    // Gives file `index` its turn (in order from 0): what it printed so far comes out and the
    // rest as it is made, its summary counting on from `totals`. Then waits for its end and
    // returns its job.
    file_job& finished(int index, const counters& totals) {
        file_job& job = jobs_[static_cast<size_t>(index)];
        {
            const std::lock_guard<std::mutex> lock(job.lines.mutex);
            // A summary already reached has its counts final: they came before it.
            if (job.lines.summary_at != file_lines::NO_SUMMARY) {
                std::string summary;
                progress_printer(options_.quiet, &summary).summary(added(totals, job.file_totals));
                job.lines.held.insert(job.lines.summary_at, summary);
            }
            job.lines.put(job.lines.held);
            std::fflush(stdout);
            job.lines.held.clear();
            job.lines.before = totals;
            job.lines.live = true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return job.done; });
        lock.unlock();
        std::fflush(stdout);
        return job;
    }

    // Whether file `index` can be read again from its start.
    bool rereadable(int index) const { return plan_[static_cast<size_t>(index)].rereadable; }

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
        pool_.wait();
    }

private:
    // Called with the workers started, and waiting: the address space they take counts as used.
    void set_memory_budget() {
        memory_budget_ = memory_budget();
        // Each file's steps may start threads of their own, with stacks of their own.
        for (planned_file& file : plan_)
            file.memory_bound += static_cast<uint64_t>(thread_limit_ - 1) * thread_stack_size();
        // Too little for every worker to keep its engine between files.
        tight_memory_ = memory_budget_ / FIXED_MEMORY_PER_FILE < static_cast<uint64_t>(workers_);
    }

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
        workspace.threads = run_threads(thread_limit_);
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
            // Where memory is short, the engine (its tables are large) is not kept idle.
            if (tight_memory_) workspace.engine.reset();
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
    run_outputs& outputs_;  // those in place
    int window_ = 1;
    int32_t thread_limit_ = 1;  // for each file's steps: the threads shared among the workers
    uint64_t memory_budget_ = UINT64_MAX;
    bool tight_memory_ = false;
    mode_t umask_ = 022;

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;  // the next file a worker takes
    int placed_ = 0;   // files in place, from the first
    uint64_t running_memory_ = 0;
    std::atomic<bool> abandoned_{false};
    int workers_ = 0;  // the threads that took the workers' jobs
    const work_pool::job_function work_job_ = [this](int, int) { work(); };
    work_pool pool_;  // last: its jobs end before the rest goes
};

// Files `names[first..count)` one after another on this thread, as the command compresses
// them without threads; the first one's lines leave out the `printed` bytes an earlier run of
// it printed.
void compress_one_at_a_time(char* const names[], int first, int count, const settings& options,
                            bool timing, counters& totals, int32_t threads, size_t printed,
                            run_outputs& outputs) {
    file_workspace workspace;
    workspace.outputs = &outputs;
    workspace.umask = read_umask();
    workspace.threads = run_threads(threads);
    for (int i = first; i < count; ++i) {
        resumed_printer progress(options.quiet, i == first ? printed : 0);
        const run_context run{options, totals, progress};
        const std::time_t start = std::time(nullptr);
        compress_file(names[i], workspace, run, progress);
        const std::time_t end = std::time(nullptr);
        if (timing) progress.elapsed_time(static_cast<double>(end - start) / 3600.0);
    }
}

#if defined(M_ARENA_MAX)
// Under a limit on the address space or the data, each thread's own allocation arena (64 MB
// of address space reserved apiece) would take what the files need; and where one cannot be
// made, every allocation of that thread becomes a mapping of its own pages. One arena for all.
void share_one_arena_under_a_memory_limit() {
    struct rlimit limit {};
    const bool limited = (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ||
                         (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY);
    if (limited) ::mallopt(M_ARENA_MAX, 1);
}
#else
void share_one_arena_under_a_memory_limit() {}
#endif

}  // namespace

bool compress_side_by_side(char* const names[], int count, const settings& options, bool timing,
                           counters& totals, int32_t threads) {
    // Each worker takes a stack and a file's fixed share of the memory: where the memory left
    // (a limit on the address space, the data or the control group) holds fewer than two, the
    // files go one at a time, and where it holds fewer than asked for, fewer work at once. The
    // stacks of ended threads stay mapped for reuse, so a run that starts too many has no way
    // back to the room one at a time would have.
    const uint64_t fit = memory_budget() / (FIXED_MEMORY_PER_FILE + thread_stack_size());
    if (fit < 2) return false;
    const int32_t workers = static_cast<int32_t>(
        std::min<uint64_t>(fit, static_cast<uint64_t>(std::min<int32_t>(threads, count))));
    settings batch_options = options;
    batch_options.threads = threads;
    share_one_arena_under_a_memory_limit();
    run_outputs outputs;
    std::unique_ptr<batch> started;
    try {
        started = std::make_unique<batch>(names, count, batch_options, workers, outputs);
    } catch (const no_thread_started&) {
        return false;  // nothing has been done yet
    }
    for (int i = 0; i < count; ++i) {
        file_job& job = started->finished(i, totals);
        if (job.error) {
            started->stop();  // no later file reaches its name
            const std::exception_ptr error = job.error;
            if (decided_by_the_file(error) || !started->rereadable(i))
                std::rethrow_exception(error);
            // It may have failed for what the files beside it held: with every later file's
            // work and output gone and every worker ended, the rest goes one at a time.
            const size_t printed = job.lines.printed;
            started.reset();
            compress_one_at_a_time(names, i, count, options, timing, totals, threads, printed,
                                   outputs);
            return true;
        }
        job.output->commit();
        totals = added(totals, job.file_totals);
        if (timing) {
            const std::time_t end = std::time(nullptr);
            progress_printer(options.quiet)
                .elapsed_time(static_cast<double>(end - job.start) / 3600.0);
        }
        started->placed(i);
    }
    return true;
}

}  // namespace lumq
