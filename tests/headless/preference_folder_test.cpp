// The host's fresh preference folder, made in this process as the launcher
// has it made: made anew when something takes it before it is marked as the
// host's own, and the leftovers of hosts that are gone removed through the
// descriptor they were checked with, so that a folder swapped in under a
// leftover's name stays. This program supplies mkdtemp and the core's hook
// into the removal, to act at those moments.
#ifndef VELKOR_SANITIZE_BUILD

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "headless/core_calls.hpp"
#include "headless/in_process_host.hpp"
#include "headless/output_files.hpp"
#include "tools/headless_host/preference_folder.hpp"

namespace {

namespace fs = std::filesystem;

class PreferenceFolderRun : public InProcessHost {
protected:
    void SetUp() override {
        InProcessHost::SetUp();
        fresh_preferences();
    }
    void TearDown() override {
        core_calls::clear();
        InProcessHost::TearDown();
    }
};

// Hosts started together: one's sweep takes another's folder in the instant
// between its making and its marking (here, once, right after mkdtemp). The
// run makes another folder instead of refusing to run.
TEST_F(PreferenceFolderRun, IsMadeAnewWhenTakenBeforeItIsMarked) {
    int taken = 0;
    core_calls::made_temporary_folder = [&](const char* folder) {
        if (taken == 0 && fs::path(folder).parent_path() == dir && rmdir(folder) == 0) ++taken;
    };
    const Played played = play({{5, 0, 0}});
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(played.status, headless::kExitFinished) << played.output;
    EXPECT_EQ(preference_folders(), 0u);
}

// A leftover of a host that is gone, swapped for another folder with a file
// in it once the sweep checked and locked it, as another user may do in a
// TMPDIR that everyone can write in and that is not sticky: the folder now
// under the leftover's name, and its file, stay.
TEST_F(PreferenceFolderRun, LeavesAFolderSwappedInUnderALeftoversName) {
    const fs::path leftover = dir / "kippamo-headless-gone01";
    fs::create_directories(leftover / "game");
    std::ofstream(leftover / "game" / "volume.i32") << "5";
    std::ofstream(leftover / headless::kHostMark).flush();
    bool swapped = false;
    core_calls::leftover_held = [&](int temp, const char* name) {
        if (swapped || leftover.filename() != name) return;
        swapped = renameat(temp, name, temp, "moved away") == 0 && mkdirat(temp, name, 0700) == 0;
        std::ofstream(leftover / "decoy's file") << "kept";
    };
    const Played played = play({{5, 0, 0}});
    EXPECT_EQ(played.status, headless::kExitFinished) << played.output;
    ASSERT_TRUE(swapped) << "the sweep did not hold the leftover";
    EXPECT_EQ(contents(leftover / "decoy's file"), "kept");
}

}  // namespace

#endif
