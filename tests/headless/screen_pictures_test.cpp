// Every screen a session reaches leaves its PNG, also a screen that went
// before it settled while another one settled, and a write that fails leaves
// no broken file: short fixed sessions are played through the host's own
// session loop, in this process, as the launcher plays them, and the
// summary's screens are checked against the files. This program's linkat()
// stands in for the C library's in the runtime library the host loads, so
// that naming a complete file can fail.
#ifndef VELKOR_SANITIZE_BUILD

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "headless/core_calls.hpp"
#include "headless/in_process_host.hpp"
#include "headless/output_files.hpp"
#include "tools/headless_host/options.hpp"

namespace {

// The path whose complete file cannot be named, as on a disk too full for a
// new name; empty: every name is made.
std::string no_room_for_names_of;

}  // namespace

extern "C" __attribute__((visibility("default"))) int linkat(int from_dir, const char* from, int to_dir,
                                                             const char* to, int flags) {
    if (!no_room_for_names_of.empty() && core_calls::named_path(to_dir, to).rfind(no_room_for_names_of + ".", 0) == 0) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<int>(syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}

namespace {

namespace fs = std::filesystem;
using headless::Step;

// Taps inside the game's buttons, in canvas units.
constexpr Step kSkipTutorial{0, 450, 1300};  // first-run screen: NOT NOW
constexpr Step kHelpButton{0, 720, 435};     // title screen
constexpr Step kMenu{0, 795, 105};           // title: settings; help: back to title
constexpr Step kSettingsDone{0, 450, 1275};
constexpr Step idle(int frames) { return {frames, 0, 0}; }

using ScreenPictures = InProcessHost;

struct Listed {
    std::string screen, picture;
    long first_frame = -1;
};

// The screens of the summary with their first frame and what each line gives
// as its picture: the rest of the line after "trace <8 hex digits>  " (a path
// may hold blanks).
std::vector<Listed> listed_screens(const std::string& output) {
    std::vector<Listed> screens;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t from = line.find(" from frame ");
        const std::size_t trace = line.find("  trace ");
        if (from == std::string::npos || trace == std::string::npos) continue;
        std::string screen;
        std::istringstream(line) >> screen;
        screens.push_back({screen, line.substr(std::min(line.size(), trace + 18)),
                           std::strtol(line.c_str() + from + 12, nullptr, 10)});
    }
    return screens;
}

// The frame of the progress line that holds the text ("frame <n>  ..."); -1
// when there is none.
long progress_frame(const std::string& output, const std::string& text) {
    const std::size_t at = output.find(text);
    if (at == std::string::npos) return -1;
    const std::size_t line = output.rfind('\n', at) + 1;  // npos + 1 is 0
    if (output.compare(line, 6, "frame ") != 0) return -1;
    return std::strtol(output.c_str() + line + 6, nullptr, 10);
}

// A screen shown for five frames, then the title again for long enough to
// settle while that screen's first frame is still owed.
struct LeftEarly {
    const char* name;
    const char* screen;  // the one left before it settled
    Step open, close;
};

void PrintTo(const LeftEarly& c, std::ostream* os) { *os << c.screen; }

class LeftBeforeSettling : public ScreenPictures, public ::testing::WithParamInterface<LeftEarly> {};

TEST_P(LeftBeforeSettling, KeepsItsFirstFrameAsItsPicture) {
    const LeftEarly& c = GetParam();
    const Played played = play({idle(5), kSkipTutorial, idle(3), c.open, idle(3), c.close, idle(20)});
    EXPECT_EQ(played.status, headless::kExitFinished) << played.output;

    const std::vector<Listed> screens = listed_screens(played.output);
    std::vector<std::string> names;
    for (const Listed& s : screens) names.push_back(s.screen);
    EXPECT_EQ(names, (std::vector<std::string>{"first_run", "title", c.screen})) << played.output;
    for (const Listed& s : screens) {
        const fs::path png = out / (s.screen + ".png");
        EXPECT_EQ(s.picture, png.string()) << played.output;
        EXPECT_TRUE(fs::is_regular_file(png)) << png;
    }
    // Written before the title's settled frame drew over the canvas.
    EXPECT_NE(contents(out / (std::string(c.screen) + ".png")), contents(out / "title.png"));
}

INSTANTIATE_TEST_SUITE_P(Screens, LeftBeforeSettling,
                         ::testing::Values(LeftEarly{"Help", "help", kHelpButton, kMenu},
                                           LeftEarly{"SettingsOverlay", "settings", kMenu, kSettingsDone}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenPictures, AScreenWhosePictureCannotBeWrittenFailsTheRunNamingIt) {
    // A folder where the help screen's PNG would go.
    fs::create_directories(out / "help.png");
    const Played played = play({idle(5), kSkipTutorial, idle(20), kHelpButton, idle(20)});
    EXPECT_EQ(played.status, headless::kExitUnfinished) << played.output;
    EXPECT_NE(played.output.find("no picture of the screen help: " + (out / "help.png").string()), std::string::npos)
        << played.output;
    EXPECT_EQ(played.output.find("no picture of the screen title"), std::string::npos) << played.output;
}

// A disk that fills up on one write, through the stand-in's seam, or as the
// complete file is named: the session below writes first_run.png and help.png
// once, title.png twice (its first frame as help's first frame is drawn, then
// once title settles again), session.wav once and, with --every 10,
// frame_000010.png once.
struct FullDisk {
    const char* name;
    const char* file;
    int write;            // which of the file's writes meets the full disk, from 1
    int status;           // the run's exit status
    const char* missing;  // how the summary names the file left out; null when an earlier one is kept
    long every = 0;       // --every
    bool naming = false;  // the disk is full for the complete file's name (every write of it), not its bytes
};

void PrintTo(const FullDisk& c, std::ostream* os) {
    *os << c.file;
    if (c.naming) {
        *os << " naming";
    } else {
        *os << " write " << c.write;
    }
}

class OutputFiles : public ScreenPictures, public ::testing::WithParamInterface<FullDisk> {
protected:
    void TearDown() override {
        no_room_for_names_of.clear();
        ScreenPictures::TearDown();
    }
};

TEST_P(OutputFiles, AFailedWriteLeavesNoBrokenFileAndIsNamed) {
    const FullDisk& c = GetParam();
    const fs::path failed = out / c.file;
    if (c.naming) {
        no_room_for_names_of = failed.string();
    } else {
        setenv("STAND_IN_FULL_DISK", (std::string(c.file) + ":" + std::to_string(c.write)).c_str(), 1);
    }
    const Played played = play({idle(5), kSkipTutorial, idle(3), kHelpButton, idle(3), kMenu, idle(20)}, c.every);
    EXPECT_EQ(played.status, c.status) << played.output;

    const std::string note = "could not write " + failed.string() + ": " +
                             (c.naming ? "naming the complete file failed: " : "") + std::strerror(ENOSPC);
    EXPECT_NE(played.output.find(note), std::string::npos) << played.output;
    EXPECT_EQ(broken_files(out), std::vector<std::string>{}) << played.output;
    for (const std::string file : {"first_run.png", "title.png", "help.png", "session.wav", c.file}) {
        EXPECT_EQ(fs::exists(out / file), c.missing == nullptr || file != c.file) << file;
    }
    // The failed write is the one named: a later write than the first fails
    // after help first shows, when the file's first write was made.
    if (c.write > 1) {
        const std::vector<Listed> screens = listed_screens(played.output);
        const auto help =
            std::find_if(screens.begin(), screens.end(), [](const Listed& s) { return s.screen == "help"; });
        ASSERT_NE(help, screens.end()) << played.output;
        EXPECT_GT(progress_frame(played.output, note), help->first_frame) << played.output;
    }
    for (const Listed& s : listed_screens(played.output)) {
        if (s.picture != "(no picture)") {
            EXPECT_TRUE(fs::is_regular_file(s.picture)) << s.picture;
        }
    }
    if (c.missing != nullptr) {
        EXPECT_NE(played.output.find(std::string("no ") + c.missing + ": " + failed.string() + " was not written"),
                  std::string::npos)
            << played.output;
    }
}

// The seam counts each path's writes: a second run into another folder, in
// the same process, meets the full disk at the same write.
TEST_F(ScreenPictures, EachRunCountsItsWritesAnew) {
    setenv("STAND_IN_FULL_DISK", "help.png:1", 1);
    for (const char* folder : {"first", "second"}) {
        // Fresh preferences, so that each run opens on the first-run screen.
        setenv("VELKOR_STORAGE_DIR", (dir / (std::string(folder) + " preferences")).c_str(), 1);
        const Played played = play_into(dir / folder, {idle(5), kSkipTutorial, idle(3), kHelpButton, idle(20)});
        EXPECT_EQ(played.status, headless::kExitUnfinished) << folder << "\n" << played.output;
        EXPECT_NE(played.output.find("could not write " + (dir / folder / "help.png").string()), std::string::npos)
            << played.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, OutputFiles,
    ::testing::Values(FullDisk{"PicturesFirstWrite", "help.png", 1, headless::kExitUnfinished,
                               "picture of the screen help"},
                      FullDisk{"PicturesRewrite", "title.png", 2, headless::kExitFinished, nullptr},
                      FullDisk{"PeriodicPicture", "frame_000010.png", 1, headless::kExitUnfinished,
                               "picture of frame 10", 10},
                      FullDisk{"Sound", "session.wav", 1, headless::kExitUnfinished, "sound of the session"},
                      FullDisk{"NamingTheCompletePicture", "help.png", 1, headless::kExitUnfinished,
                               "picture of the screen help", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#endif
