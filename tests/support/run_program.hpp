// Runs a program with its arguments as they are, without a shell, and keeps
// what it prints: a path with blanks or quotes reaches it unchanged.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

struct ProgramRun {
    int status = -1;     // the exit status; -1 when it did not start or a signal ended it
    int signal = 0;      // the signal that ended it; 0 when none did
    std::string output;  // its standard output, and standard error when asked
};

enum class Streams { Output, OutputAndErrors };

// A program started and read from while it runs.
class Program {
public:
    // argv[0] is searched on PATH when it holds no slash. `environment` holds
    // "NAME=value" entries that replace or add to this process's own.
    Program(const std::vector<std::string>& argv, Streams streams, const std::vector<std::string>& environment) {
        if (argv.empty()) return;
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            const std::size_t name =
                equals == nullptr ? std::strlen(*entry) : static_cast<std::size_t>(equals - *entry) + 1;
            bool replaced = false;
            for (const std::string& given : environment) {
                replaced = replaced || given.compare(0, name, *entry, name) == 0;
            }
            if (!replaced) env.push_back(*entry);
        }
        for (const std::string& given : environment) env.push_back(const_cast<char*>(given.c_str()));
        env.push_back(nullptr);

        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        if (streams == Streams::OutputAndErrors) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        // The program starts with no signal blocked, and with the default
        // action for the signals that stop a program, whatever this process
        // inherited (a test run under nohup ignores SIGHUP).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        for (int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, stop);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        output_ = pipe_fds[0];
        if (spawned == 0) pid_ = pid;
    }
    // A program still running is killed and waited for.
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            finish();
        }
        if (output_ >= 0) close(output_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads what it prints until the text shows or its output ends; true
    // when the text was printed.
    bool read_until(const std::string& text) {
        while (run_.output.find(text) == std::string::npos) {
            if (!read_some()) return false;
        }
        return true;
    }
    // Reads what it prints until that holds `count` lines or its output ends.
    bool read_lines(std::size_t count) {
        while (static_cast<std::size_t>(std::count(run_.output.begin(), run_.output.end(), '\n')) < count) {
            if (!read_some()) return false;
        }
        return true;
    }
    void send(int signal) const {
        if (pid_ > 0) kill(pid_, signal);
    }
    // Its process id while it runs; 0 once it was waited for or did not start.
    pid_t pid() const { return pid_; }
    // What it printed so far, as far as it was read.
    const std::string& output() const { return run_.output; }

    // Its output as one that stops reading leaves it: the pipe holds at most
    // `bytes` (a page or more), and what it holds is not read.
    void limit_output(int bytes) const {
        if (output_ >= 0) fcntl(output_, F_SETPIPE_SZ, bytes);
    }
    std::size_t unread_output() const {
        int bytes = 0;
        return output_ >= 0 && ioctl(output_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
    }
    // As a reader that goes away: its next write meets a pipe without one.
    void close_output() {
        if (output_ >= 0) close(output_);
        output_ = -1;
    }
    // Waits up to `within` for it to write to a pipe that is full, without
    // reading; true once it waits in write().
    bool waits_in_write(std::chrono::milliseconds within) const {
        const auto deadline = std::chrono::steady_clock::now() + within;
        do {
            std::ifstream call("/proc/" + std::to_string(pid_) + "/syscall");
            long number = -1;
            if (call >> number && number == SYS_write) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (pid_ > 0 && std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Waits up to `within` for it to end, without reading its output; true
    // when it did (finish() then reads the rest).
    bool ended_within(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (pid_ > 0) {
            int status = 0;
            const pid_t waited = waitpid(pid_, &status, WNOHANG);
            if (waited == pid_) {
                ended(status);
            } else if (waited < 0 && errno != EINTR) {
                pid_ = 0;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return true;
    }
    // Reads the rest of its output and waits for it to end.
    ProgramRun finish() {
        while (read_some()) {
        }
        if (pid_ <= 0) return run_;
        int status = 0;
        pid_t waited = 0;
        do {
            waited = waitpid(pid_, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == pid_) ended(status);
        pid_ = 0;
        return run_;
    }

private:
    void ended(int status) {
        pid_ = 0;
        if (WIFEXITED(status)) run_.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run_.signal = WTERMSIG(status);
    }

    bool read_some() {
        if (output_ < 0) return false;
        char buffer[4096];
        ssize_t n = 0;
        do {
            n = read(output_, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            close(output_);
            output_ = -1;
            return false;
        }
        run_.output.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = 0;
    int output_ = -1;
    ProgramRun run_;
};

inline ProgramRun run_program(const std::vector<std::string>& argv, Streams streams = Streams::Output,
                              const std::vector<std::string>& environment = {}) {
    return Program(argv, streams, environment).finish();
}

}  // namespace test_support
