// signal_cleanup: the temporary files a terminating signal must take with it.
//
// A named temporary file exists only between its creation and its rename into place; a signal
// that ends the process in between removes it and then ends the process by that same signal.
// The names are kept in a fixed table a handler can read without locks or allocation.
#pragma once
#include <csignal>

namespace lumq {

// Slots in the table: files being written side by side never number more.
constexpr int MAX_PENDING_FILES = 64;

// Arms the cleanup for every catchable signal whose default action ends the process and that
// comes from outside (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, XCPU, VTALRM, PROF, POLL, PWR,
// STKFLT, the real-time signals); one ignored when it is armed (as under nohup) stays ignored.
// The first call arms it, later ones return at once.
//
// A handler is needed only where a signal can be delivered while a name exists. A name made
// and gone again within one cleanup_signals_blocked stretch of the one thread that takes
// signals needs none: a signal meanwhile waits, and its default action ends the process once
// the name is gone. So it is armed, at a cost of a system call a signal, only before a named
// temporary file is made and before threads start that may take a signal while another
// thread holds a name (the engine's step threads, the file batch).
void arm_signal_cleanup();

// Blocks the cleanup signals in the calling thread for its lifetime, and restores its mask
// when it ends; a handler therefore never runs in the middle of publishing a name.
class cleanup_signals_blocked {
public:
    cleanup_signals_blocked();
    ~cleanup_signals_blocked();
    cleanup_signals_blocked(const cleanup_signals_blocked&) = delete;
    cleanup_signals_blocked& operator=(const cleanup_signals_blocked&) = delete;
    // True when one of the cleanup signals arrived while blocked and waits for delivery.
    bool signal_waiting() const;

private:
    sigset_t previous_;
};

// Blocks the cleanup signals for the whole of the calling thread's life, which threads that
// never need a handler call first (threads they start inherit the block).
void block_cleanup_signals_in_this_thread();

// Brackets the creation of a named temporary file up to the publication of its name: a handler
// running meanwhile in another thread waits for it, and once a handler has begun no new
// creation starts (the thread waits for the end instead).
class pending_creation {
public:
    pending_creation();
    ~pending_creation();
    pending_creation(const pending_creation&) = delete;
    pending_creation& operator=(const pending_creation&) = delete;
};

// Publishing and withdrawing a name; call them with the cleanup signals blocked. `slot` is the
// caller's own, 0 to MAX_PENDING_FILES - 1; the name must outlive its publication. When a
// handler running in another thread has taken the name already, withdrawing waits for the end
// of the process, so the name is never freed while the handler uses it.
void publish_pending_file(int slot, const char* name);
void withdraw_pending_file(int slot);

}  // namespace lumq
