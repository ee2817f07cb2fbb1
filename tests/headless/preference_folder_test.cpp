// The host's fresh preference folder, made in this process as the launcher
// has it made: made anew when something takes it, or swaps it, before it is
// marked as the host's own; reached by the game through the descriptor it was
// checked with, wherever its path leads later; and the leftovers of hosts
// that are gone removed through the descriptor they were checked with, so
// that a folder swapped in under a leftover's name stays. This program
// supplies mkdir, mkdtemp and the core's hook into the removal, to act at
// those moments.
#ifndef VELKOR_SANITIZE_BUILD

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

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

// What is found under the name of the folder that mkdtemp just made, put there
// in the instant after mkdtemp made it: a folder that is not the one made,
// mode 0700 and empty, this user's, is not used; the run makes another
// instead and leaves what it found, and all in it, alone. Where TMPDIR's path
// no longer leads to the TMPDIR the host checked (a folder above it renamed),
// no folder it makes is the one the host would open, and the run is refused.
enum class Found { kUsersFolderWithAFile, kOtherUsersFolder, kFolderOthersMayRead, kLink, kTmpdirMoved };

struct SwapCase {
    const char* name;
    Found found;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class FolderSwappedWhenMade : public PreferenceFolderRun, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(FolderSwappedWhenMade, IsNotUsed) {
    const SwapCase& c = GetParam();
    if (c.found == Found::kOtherUsersFolder && geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    const fs::path temp = c.found == Found::kTmpdirMoved ? dir / "above" / "tmp" : dir;
    fs::create_directories(temp);
    setenv("TMPDIR", temp.c_str(), 1);
    fs::path found;
    core_calls::made_temporary_folder = [&](const char* folder) {
        if (!found.empty() || fs::path(folder).parent_path() != temp) return;
        found = folder;
        if (c.found == Found::kTmpdirMoved) {
            fs::rename(dir / "above", dir / "above, moved");
            fs::create_directories(found);
            ASSERT_EQ(chmod(found.c_str(), 0700), 0);
            return;
        }
        fs::rename(found, dir / "made, moved away");
        if (c.found == Found::kLink) {
            fs::create_directory(dir / "linked");
            fs::create_directory_symlink(dir / "linked", found);
            return;
        }
        fs::create_directory(found);
        ASSERT_EQ(chmod(found.c_str(), c.found == Found::kFolderOthersMayRead ? 0755 : 0700), 0);
        if (c.found == Found::kUsersFolderWithAFile) std::ofstream(found / "user's file") << "kept";
        if (c.found == Found::kOtherUsersFolder) {
            ASSERT_EQ(chown(found.c_str(), 65534, 65534), 0);
        }
    };
    const Played played = play({{5, 0, 0}});
    ASSERT_FALSE(found.empty()) << "mkdtemp made no folder";
    if (c.found == Found::kTmpdirMoved) {
        EXPECT_EQ(played.status, headless::kExitCannotRun) << played.output;
    } else {
        EXPECT_EQ(played.status, headless::kExitFinished) << played.output;
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(found))) << "what was found was removed";
    EXPECT_FALSE(fs::exists(fs::symlink_status(found / headless::kHostMark))) << "what was found was marked";
    if (c.found == Found::kUsersFolderWithAFile) {
        EXPECT_EQ(contents(found / "user's file"), "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(Found, FolderSwappedWhenMade,
                         ::testing::Values(SwapCase{"UsersFolderWithAFile", Found::kUsersFolderWithAFile},
                                           SwapCase{"OtherUsersFolder", Found::kOtherUsersFolder},
                                           SwapCase{"FolderOthersMayRead", Found::kFolderOthersMayRead},
                                           SwapCase{"Link", Found::kLink},
                                           SwapCase{"TmpdirMoved", Found::kTmpdirMoved}),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the host made its folder, TMPDIR's path leads elsewhere: a folder
// above it is renamed, and where the host's folder was, a link leads to
// another. The game's preferences (the tutorial's status, saved once it is
// skipped) go to the folder the host made all the same, through the
// descriptor it checked, and the host removes that folder when the run ends.
TEST_F(PreferenceFolderRun, TheGameReachesItsFolderThroughTheDescriptorChecked) {
    const fs::path moved = dir / "above, moved" / "tmp";
    fs::create_directories(dir / "above" / "tmp");
    fs::create_directory(dir / "elsewhere");
    setenv("TMPDIR", (dir / "above" / "tmp").c_str(), 1);
    bool swapped = false;
    std::vector<std::string> made_after;
    core_calls::making = [&](const char* what, const char* path) {
        if (swapped) {
            made_after.push_back(what + std::string(path));
            return;
        }
        // At the output folder's probe, after the preference folder was made.
        if (std::string(what) != "file " || std::string(path).rfind(out.string() + "/", 0) != 0) return;
        fs::rename(dir / "above", dir / "above, moved");
        fs::create_directories(dir / "above" / "tmp");
        for (const auto& entry : fs::directory_iterator(moved)) {
            fs::create_directory_symlink(dir / "elsewhere", dir / "above" / "tmp" / entry.path().filename());
            swapped = true;
        }
    };
    // The first-run screen's "skip" button, then a few frames.
    const Played played = play({{20, 0, 0}, {0, 450, 1300}, {5, 0, 0}});
    EXPECT_EQ(played.status, headless::kExitFinished) << played.output;
    ASSERT_TRUE(swapped) << "no preference folder was made";
    const auto saved = [](const std::string& made) { return made.ends_with("/kippamo_fenzo"); };
    EXPECT_TRUE(std::any_of(made_after.begin(), made_after.end(), saved)) << "the game saved no preference";
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "the game's files went where the link leads";
    EXPECT_TRUE(fs::is_empty(moved)) << "the host's folder was left behind";
}

// A leftover of a host that is gone, swapped for another folder with a file
// in it once the sweep checked and locked it (by anyone who may write in
// TMPDIR: a host refuses a TMPDIR where another user could): the folder now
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
