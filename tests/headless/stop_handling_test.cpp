// The host's stop handling around a run, seen from inside its process: it is
// in place before the run makes anything on disk (its output folder, the
// folder's probe, its preference folder), so that a stop that comes then
// removes what was made; and the handlers there were before are put back when
// the run ends. This program supplies the functions that make folders and
// files, so that it can look at the handlers each time one is called.
#ifndef VELKOR_SANITIZE_BUILD

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "headless/in_process_host.hpp"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void test_handler(int) {}

bool watching = false;
std::string watched;  // the test's folder
// What the run made on disk, each with whether a stop signal would then have
// reached the host's handlers instead of this test's.
struct Made {
    std::string what;
    bool handled;
};
std::vector<Made> made;

void note_made(const std::string& what, const char* path) {
    // Only what the run makes in the test's folder (the run's output is
    // captured through a temporary file too).
    if (!watching || std::string(path).find(watched) == std::string::npos) return;
    bool handled = true;
    for (const int signal : kStopSignals) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        handled = handled && now.sa_handler != test_handler;
    }
    made.push_back({what + path, handled});
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Exported, so that the host core's calls reach them.
#define INTERPOSED extern "C" __attribute__((visibility("default")))

INTERPOSED int mkdir(const char* path, mode_t mode) {
    note_made("folder ", path);
    return static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

INTERPOSED int mkstemp(char* name) {
    note_made("file ", name);
    static const auto real = next<int (*)(char*)>("mkstemp");
    return real(name);
}

INTERPOSED char* mkdtemp(char* name) {
    note_made("folder ", name);
    static const auto real = next<char* (*)(char*)>("mkdtemp");
    return real(name);
}

namespace {

class StopHandling : public InProcessHost {
protected:
    void SetUp() override {
        InProcessHost::SetUp();
        // A fresh preference folder, made in this test's folder.
        setenv("VELKOR_STORAGE_DIR", "", 1);
        setenv("TMPDIR", dir.c_str(), 1);
        struct sigaction action {};
        action.sa_handler = test_handler;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            sigaction(kStopSignals[i], &action, &before[i]);
        }
    }
    void TearDown() override {
        watching = false;
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &before[i], nullptr);
        InProcessHost::TearDown();
    }

    struct sigaction before[std::size(kStopSignals)] {};
};

TEST_F(StopHandling, IsInPlaceBeforeTheRunMakesAnythingOnDisk) {
    watched = dir.string();
    watching = true;
    const Played played = play({{5, 0, 0}});
    watching = false;
    EXPECT_EQ(played.status, headless::kExitFinished) << played.output;
    // The output folder, its probe and the preference folder at least.
    EXPECT_GE(made.size(), 3u);
    for (const Made& m : made) EXPECT_TRUE(m.handled) << m.what << " was made before the stop handling";
}

TEST_F(StopHandling, PutsBackTheEarlierHandlersWhenTheRunEnds) {
    const Played played = play({{5, 0, 0}});
    EXPECT_EQ(played.status, headless::kExitFinished) << played.output;
    for (const int signal : kStopSignals) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, test_handler) << sigabbrev_np(signal);
    }
}

}  // namespace

#endif
