// signal_cleanup: handlers that remove the pending temporary files, then die by the signal.
#include "signal_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace lumq {

namespace {

// The state a signal handler reads: it can be nothing but static, and is touched only through
// lock-free atomics, which a handler may use.
std::atomic<const char*> pending_names[MAX_PENDING_FILES];
// Creations between their start and the publication of their name; DOOR_CLOSED once a handler
// has begun removing names.
std::atomic<int> creations_under_way{0};
constexpr int DOOR_CLOSED = INT_MIN / 2;

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Signals that end the process by default, can be caught, and come from outside the process.
// SIGPIPE is left out: compression ignores it so that progress lines lost to a closed pipe do
// not stop the work, and decompression, which has no temporary file, keeps its default. The
// signals a fault inside the process raises (SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS) are left to
// debuggers and sanitizers; with an unnamed temporary file they leave nothing behind either.
sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {
             SIGHUP,
             SIGINT,
             SIGQUIT,
             SIGTERM,
             SIGUSR1,
             SIGUSR2,
             SIGALRM,
             SIGXCPU,
             SIGVTALRM,
             SIGPROF,
#ifdef SIGPOLL
             SIGPOLL,
#endif
#ifdef SIGPWR
             SIGPWR,
#endif
#ifdef SIGSTKFLT
             SIGSTKFLT,
#endif
         })
        sigaddset(&set, signal_number);
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&set, signal_number);
#endif
    return set;
}

void remove_pending_and_die(int signal_number) {
    // Wait for creations in other threads to publish their names, and let no new one start.
    for (;;) {
        int expected = 0;
        if (creations_under_way.compare_exchange_weak(expected, DOOR_CLOSED)) break;
        if (expected < 0) break;
    }
    for (std::atomic<const char*>& slot : pending_names) {
        const char* name = slot.exchange(nullptr);
        if (name != nullptr) ::unlink(name);
    }
    std::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_handlers() {
    const sigset_t handled = cleanup_signal_set();
    struct sigaction action {};
    action.sa_handler = remove_pending_and_die;
    // Every other cleanup signal waits while one handler runs.
    action.sa_mask = handled;
    // One call a signal, putting an ignored one back at once; held meanwhile, so that a signal
    // ignored (as under nohup) is never taken for one to act on.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &handled, &previous);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&handled, signal_number) != 1) continue;
        struct sigaction former {};
        if (sigaction(signal_number, &action, &former) != 0) continue;
        if (former.sa_handler == SIG_IGN) sigaction(signal_number, &former, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void arm_signal_cleanup() {
    // The handlers are the process's, like the table: armed once, by whichever thread comes
    // first, the others waiting until they are in place.
    static std::once_flag armed;
    std::call_once(armed, install_handlers);
}

cleanup_signals_blocked::cleanup_signals_blocked() {
    const sigset_t handled = cleanup_signal_set();
    pthread_sigmask(SIG_BLOCK, &handled, &previous_);
}

cleanup_signals_blocked::~cleanup_signals_blocked() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool cleanup_signals_blocked::signal_waiting() const {
    sigset_t waiting;
    if (sigpending(&waiting) != 0) return false;
    const sigset_t handled = cleanup_signal_set();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&handled, signal_number) == 1 && sigismember(&waiting, signal_number) == 1)
            return true;
    return false;
}

void block_cleanup_signals_in_this_thread() {
    const sigset_t handled = cleanup_signal_set();
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
}

pending_creation::pending_creation() {
    for (;;) {
        int under_way = creations_under_way.load();
        // The process is ending by a signal: wait for the end rather than make a new file.
        while (under_way < 0) {
            ::pause();
            under_way = creations_under_way.load();
        }
        if (creations_under_way.compare_exchange_weak(under_way, under_way + 1)) return;
    }
}

pending_creation::~pending_creation() { creations_under_way.fetch_sub(1); }

void publish_pending_file(int slot, const char* name) { pending_names[slot].store(name); }

void withdraw_pending_file(int slot) {
    if (pending_names[slot].exchange(nullptr) != nullptr) return;
    // Withdrawn already by this thread, or taken by a handler now ending the process.
    if (creations_under_way.load() >= 0) return;
    for (;;) ::pause();
}

}  // namespace lumq
