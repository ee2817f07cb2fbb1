// The hosts' stop signals: a handler that only notes the signal, cuts short
// the runtime library's file writes and sends later output nowhere; the host
// acts on it at its next safe point. A second stop removes the run's
// temporary folder from the handler and ends the host there.
#include "stop_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace host {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Written by the handler on whichever thread it runs, read by the host.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler must be async-signal-safe");
// Set before the handlers are installed, read by them.
void (*cancel_hook)() = nullptr;
void (*removal_hook)() = nullptr;
int nowhere = -1;  // /dev/null
struct sigaction earlier[std::size(kStopSignals)];

bool ignored_before(int signal) {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (kStopSignals[i] == signal) return earlier[i].sa_handler == SIG_IGN;
    }
    return false;
}

// The first stop: noted, the write in progress cut short, and standard output
// and error sent nowhere. A write blocked on a reader that stopped reading
// returns (the handlers do not restart it), and no later one blocks: the
// descriptors now lead elsewhere, whenever the signal came. False when the
// host was stopped already.
bool note_first(int signal) {
    int none = 0;
    if (!caught_signal.compare_exchange_strong(none, signal)) return false;
    if (cancel_hook != nullptr) cancel_hook();
    if (nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
    }
    return true;
}

// From now on the signal does what it does to a program that does not catch
// it. Async-signal-safe.
void take_default_action(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

extern "C" void on_stop_signal(int signal) {
    const int saved_errno = errno;
    if (!note_first(signal)) {
        // A second stop ends the host at once, leaving no temporary folder:
        // the signal, blocked while its handler runs, takes its default
        // action when the handler returns.
        if (removal_hook != nullptr) removal_hook();
        take_default_action(signal);
        raise(signal);
    }
    errno = saved_errno;
}

// Ends the process as the signal's default action does, so that its parent
// sees the status that signal gives.
[[noreturn]] void end_by_signal(int signal) {
    std::fflush(nullptr);
    take_default_action(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // for a signal whose default action does not end the process
}

// Whether both descriptors lead to one terminal.
bool same_terminal(int a, int b) {
    struct stat at {}, bt {};
    return isatty(a) != 0 && isatty(b) != 0 && fstat(a, &at) == 0 && fstat(b, &bt) == 0 && at.st_rdev == bt.st_rdev;
}

}  // namespace

StopSignals::StopSignals(std::string name, void (*cancel_writes)(), void (*remove_at_once)())
    : name_(std::move(name)), errors_on_output_terminal_(same_terminal(STDOUT_FILENO, STDERR_FILENO)) {
    caught_signal = 0;
    cancel_hook = cancel_writes;
    removal_hook = remove_at_once;
    nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    errors_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // No SA_RESTART: a write that blocks on a full pipe returns when a stop
    // comes. One handler at a time, so that the second stop sees the first.
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], nullptr, &earlier[i]);
        // A signal the host was started to ignore (nohup) stays ignored.
        if (earlier[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &earlier[i], nullptr);
    cancel_hook = nullptr;
    removal_hook = nullptr;
    if (nowhere >= 0) close(nowhere);
    nowhere = -1;
    if (errors_ >= 0) close(errors_);
}

int StopSignals::caught() { return caught_signal.load(); }

void StopSignals::stop(int signal) {
    // As in a handler: no stop signal comes in between.
    const StopSignalsHeldBack held;
    note_first(signal);
}

void StopSignals::end(const std::string& where, bool line_open) const {
    const int signal = caught();
    // A reader that went away while the line is written must not end the
    // host by another signal than the one that stopped it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    // Started with SIGPIPE ignored, the host was asked not to end by it.
    const bool no_signal = signal == SIGPIPE && ignored_before(SIGPIPE);
    const std::string line = (line_open && errors_on_output_terminal_ ? "\n" : "") + name_ + ": stopped" +
                             (no_signal ? where + ": the reader of its output went away\n"
                                        : " by " + std::string(strsignal(signal)) + where + "\n");
    pollfd errors{errors_, POLLOUT, 0};
    if (errors_ >= 0 && poll(&errors, 1, 0) == 1 && errors.revents == POLLOUT) {
        [[maybe_unused]] const ssize_t written = write(errors_, line.data(), line.size());
    }
    if (!no_signal) end_by_signal(signal);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

StopSignalsHeldBack::StopSignalsHeldBack() {
    sigset_t all;
    sigemptyset(&all);
    for (const int signal : kStopSignals) sigaddset(&all, signal);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
}

StopSignalsHeldBack::~StopSignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void flush_output() {
    errno = 0;
    if (std::fflush(stdout) != 0 && errno == EPIPE) StopSignals::stop(SIGPIPE);
}

}  // namespace host
