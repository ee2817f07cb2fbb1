// SIGINT, SIGTERM and SIGHUP stop the headless host at its next safe point
// instead of wherever they land: the file write in progress is cut short and
// leaves nothing, the run's own temporary folder is removed, and the host then
// ends as that signal ends a program. A second such signal ends it at once; a
// signal that the host was started to ignore stays ignored.
#pragma once

namespace headless {

class StopSignals {
public:
    // Catches the three signals until destroyed. The handler also calls
    // `cancel_writes` when given, which must be async-signal-safe.
    explicit StopSignals(void (*cancel_writes)());
    // Puts back the handlers there were before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal caught since the last StopSignals was made; 0 while none.
    static int caught();
};

// Thrown at a safe point once a stop signal was caught, to leave the session.
struct Stopped {
    long frame;  // the frame the session had reached
};

// Ends the process as the signal's default action does, so that its parent
// sees the status that signal gives.
[[noreturn]] void end_by_signal(int signal);

}  // namespace headless
