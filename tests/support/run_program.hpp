// Runs a program with its arguments as they are, without a shell, and keeps
// what it prints: a path with blanks or quotes reaches it unchanged.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct ProgramRun {
    int status = -1;     // the exit status; -1 when it did not start or a signal ended it
    std::string output;  // its standard output, and standard error when asked
};

enum class Streams { Output, OutputAndErrors };

// argv[0] is searched on PATH when it holds no slash. `environment` holds
// "NAME=value" entries that replace or add to this process's own.
inline ProgramRun run_program(const std::vector<std::string>& argv, Streams streams = Streams::Output,
                              const std::vector<std::string>& environment = {}) {
    ProgramRun run;
    if (argv.empty()) return run;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const std::size_t name = equals == nullptr ? std::strlen(*entry) : static_cast<std::size_t>(equals - *entry) + 1;
        bool replaced = false;
        for (const std::string& given : environment) replaced = replaced || given.compare(0, name, *entry, name) == 0;
        if (!replaced) env.push_back(*entry);
    }
    for (const std::string& given : environment) env.push_back(const_cast<char*>(given.c_str()));
    env.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (streams == Streams::OutputAndErrors) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    if (spawned != 0) return run;
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace test_support
