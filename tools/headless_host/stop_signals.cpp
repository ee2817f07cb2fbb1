// The headless host's stop signals: a handler that only notes the signal and
// cuts short the runtime library's file writes; the host acts on it later.
#include "stop_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>

namespace headless {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler on whichever thread it runs, read by the host.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler must be async-signal-safe");
void (*cancel_hook)() = nullptr;
struct sigaction earlier[std::size(kStopSignals)];

extern "C" void note_stop(int signal) {
    int none = 0;
    caught_signal.compare_exchange_strong(none, signal);
    if (cancel_hook != nullptr) cancel_hook();
}

}  // namespace

StopSignals::StopSignals(void (*cancel_writes)()) {
    caught_signal = 0;
    cancel_hook = cancel_writes;
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the signal's next arrival takes its default action, so a
    // second Ctrl-C ends a host that does not stop soon enough.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], nullptr, &earlier[i]);
        // A signal the host was started to ignore (nohup) stays ignored.
        if (earlier[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &earlier[i], nullptr);
    cancel_hook = nullptr;
}

int StopSignals::caught() { return caught_signal.load(); }

void end_by_signal(int signal) {
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // for a signal whose default action does not end the process
}

}  // namespace headless
