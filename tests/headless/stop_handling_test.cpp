// The host's stop handling around a run, seen from inside its process: it is
// in place before the run makes anything on disk (its output folder, the
// folder's probe, its preference folder), so that a stop that comes then
// removes what was made; a second stop right after the first still removes
// the preference folder; and the handlers there were before are put back when
// the run ends. This program supplies the functions that make folders and
// files, so that it can look at the handlers, or send signals, when one is
// called.
#ifndef VELKOR_SANITIZE_BUILD

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "headless/core_calls.hpp"
#include "headless/in_process_host.hpp"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void test_handler(int) {}

// What the run made on disk, each with whether a stop signal would then have
// reached the host's handlers instead of this test's.
struct Made {
    std::string what;
    bool handled;
};

class StopHandling : public InProcessHost {
protected:
    void SetUp() override {
        InProcessHost::SetUp();
        fresh_preferences();
        struct sigaction action {};
        action.sa_handler = test_handler;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            sigaction(kStopSignals[i], &action, &before[i]);
        }
    }
    void TearDown() override {
        core_calls::clear();
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &before[i], nullptr);
        InProcessHost::TearDown();
    }

    struct sigaction before[std::size(kStopSignals)] {};
};

TEST_F(StopHandling, IsInPlaceBeforeTheRunMakesAnythingOnDisk) {
    std::vector<Made> made;
    core_calls::making = [&](const char* what, const char* path) {
        // Only what the run makes in the test's folder.
        if (std::string(path).find(dir.string()) == std::string::npos) return;
        bool handled = true;
        for (const int signal : kStopSignals) {
            struct sigaction now {};
            sigaction(signal, nullptr, &now);
            handled = handled && now.sa_handler != test_handler;
        }
        made.push_back({what + std::string(path), handled});
    };
    const Played played = play({{5, 0, 0}});
    core_calls::clear();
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

// One stop signal while the run checks its output folder: the host goes on to
// its next safe point, where it stops, and a preference saved on the way
// goes to its own folder, which it removes then. So the folder stays until
// then: removed at once, a later save would make it again, unmarked.
TEST_F(StopHandling, AFirstStopLeavesThePreferenceFolderUntilTheRunStops) {
    bool stopped = false;
    core_calls::making = [&](const char* what, const char* path) {
        if (stopped || std::string(what) != "file " || std::string(path).rfind(out.string() + "/", 0) != 0) return;
        stopped = true;
        raise(SIGINT);
        const char* preferences = getenv("VELKOR_STORAGE_DIR");
        if (preferences == nullptr || !std::filesystem::is_directory(preferences)) std::_Exit(3);
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(play({{5, 0, 0}}), ::testing::KilledBySignal(SIGINT), "");
    EXPECT_EQ(preference_folders(), 0u);
}

// Two stop signals close together, as a closed terminal sends two SIGHUPs:
// the second ends the host at once, as that signal does, and the preference
// folder goes all the same. Both come while the run checks its output
// folder, after its preference folder was made, the second once the first
// was handled; or in the instant between the preference folder's making and
// its marking, where they wait until it is marked. Played in a child process,
// which the second signal ends.
struct SignalPair {
    const char* name;
    int first, second;
    bool making_preferences = false;  // they come right after mkdtemp made the preference folder
};

void PrintTo(const SignalPair& pair, std::ostream* os) { *os << pair.name; }

class TwoStops : public StopHandling, public ::testing::WithParamInterface<SignalPair> {};

TEST_P(TwoStops, LeaveNoPreferenceFolder) {
    const SignalPair pair = GetParam();
    if (pair.making_preferences) {
        core_calls::made_temporary_folder = [&](const char* folder) {
            if (std::filesystem::path(folder).parent_path() != dir) return;
            raise(pair.first);
            raise(pair.second);
        };
    } else {
        core_calls::making = [&](const char* what, const char* path) {
            if (std::string(what) != "file " || std::string(path).rfind(out.string() + "/", 0) != 0) return;
            const char* preferences = getenv("VELKOR_STORAGE_DIR");
            if (preferences == nullptr || !std::filesystem::is_directory(preferences)) std::_Exit(3);
            raise(pair.first);
            raise(pair.second);
        };
    }
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(play({{5, 0, 0}}), ::testing::KilledBySignal(pair.second), "");
    EXPECT_EQ(preference_folders(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairs, TwoStops,
                         ::testing::Values(SignalPair{"INTThenINT", SIGINT, SIGINT},
                                           SignalPair{"HUPThenHUP", SIGHUP, SIGHUP},
                                           SignalPair{"INTThenTERM", SIGINT, SIGTERM},
                                           SignalPair{"TERMThenHUP", SIGTERM, SIGHUP},
                                           SignalPair{"PIPEThenINT", SIGPIPE, SIGINT},
                                           SignalPair{"INTThenTERMWhileMakingTheFolder", SIGINT, SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#endif
