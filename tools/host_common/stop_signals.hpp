// SIGINT, SIGTERM, SIGHUP and SIGPIPE (the reader of the host's output went
// away) stop a host at its next safe point (a frame, a file write) instead of
// wherever they land: the file write in progress is cut short and leaves
// nothing, later output goes nowhere (so a reader that stopped reading holds
// nothing up), the run's own temporary folder, if it has one, is removed, and
// the host then ends as that signal ends a program. A second stop signal, of
// any of these kinds (a closed terminal sends SIGHUP twice), ends it at once,
// as that signal does, once the run's temporary folder is gone: the handler
// removes it, or the host's own removal, if under way, ends first. A signal
// that the host was started to ignore stays ignored; with SIGPIPE ignored, a
// reader that goes away (a failed write, EPIPE) stops the host all the same,
// which then exits with status 1, as command-line tools do, instead of by
// SIGPIPE.
#pragma once

#include <signal.h>

#include <string>

namespace host {

class StopSignals {
public:
    // Catches the signals until destroyed. The handler calls `cancel_writes`
    // on the first stop, and `remove_at_once` on a second before it ends the
    // host; both when given, and both must be async-signal-safe. `name`, the
    // name the host was called by, begins the line that says it stopped.
    StopSignals(std::string name, void (*cancel_writes)(), void (*remove_at_once)());
    // Puts back the handlers there were before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop since the last StopSignals was made; 0 while none.
    static int caught();
    // Stops the host as that signal would, from the host's own code: for an
    // output whose reader went away while SIGPIPE is ignored. Not a second
    // signal: once stopped, this does nothing more.
    static void stop(int signal);

    // Says that the host stopped (`where`: " at frame N") on the standard
    // error it started with, only if the line can be written at once, then
    // ends the process as the signal that stopped it does. Returns only for a
    // reader that went away while SIGPIPE was ignored: the caller exits 1.
    // `line_open`: standard output left a line unended (a progress line on
    // a terminal), which the stop line ends first when it goes to that same
    // terminal; in a file or a pipe it follows the lines before it.
    void end(const std::string& where, bool line_open) const;

private:
    std::string name_;
    int errors_ = -1;  // the standard error there was before a stop sent it nowhere
    bool errors_on_output_terminal_ = false;  // it is the terminal that standard output was
};

// Holds the stop signals back on this thread while it lives: one that comes
// meanwhile is handled as it goes, so that what is done in between is not
// cut short.
class StopSignalsHeldBack {
public:
    StopSignalsHeldBack();
    ~StopSignalsHeldBack();
    StopSignalsHeldBack(const StopSignalsHeldBack&) = delete;
    StopSignalsHeldBack& operator=(const StopSignalsHeldBack&) = delete;

private:
    sigset_t before_;
};

// Thrown at a safe point once a stop signal was caught, to leave the session.
struct Stopped {
    long frame;      // the frame the session had reached
    bool line_open;  // standard output had left a line unended (StopSignals::end)
};

// Writes what standard output holds; a reader that went away (EPIPE, with
// SIGPIPE ignored) stops the host as SIGPIPE does.
void flush_output();

}  // namespace host
