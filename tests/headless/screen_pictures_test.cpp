// Every screen a session reaches leaves its PNG, also a screen that went
// before it settled while another one settled, and a write that fails leaves
// no broken file: short fixed sessions are played through the host's own
// session loop, in this process, as the launcher plays them, and the
// summary's screens are checked against the files.
#ifndef VELKOR_SANITIZE_BUILD

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "headless/host_test_dir.hpp"
#include "tools/headless_host/options.hpp"

namespace {

namespace fs = std::filesystem;
using headless::Step;

// Taps inside the game's buttons, in canvas units.
constexpr Step kSkipTutorial{0, 450, 1300};  // first-run screen: NOT NOW
constexpr Step kHelpButton{0, 720, 435};     // title screen
constexpr Step kMenu{0, 795, 105};           // title: settings; help: back to title
constexpr Step kSettingsDone{0, 450, 1275};
constexpr Step idle(int frames) { return {frames, 0, 0}; }

struct Played {
    int status = -1;
    std::string output;
};

class ScreenPictures : public HostTestDir {
protected:
    void SetUp() override {
        HostTestDir::SetUp();
        out = dir / "session";
        setenv("VELKOR_STORAGE_DIR", (dir / "preferences").c_str(), 1);
    }

    // Loads the module and the host core as the launcher does and plays the
    // steps, keeping what the host printed.
    Played play(const std::vector<Step>& steps) const {
        Played played;
        void* module = dlopen(VELKOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module, nullptr) << dlerror();
        void* core = dlopen(VELKOR_HEADLESS_CORE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(core, nullptr) << dlerror();
        if (module == nullptr || core == nullptr) return played;
        const auto run = reinterpret_cast<headless::RunStepsFunction>(dlsym(core, headless::kRunStepsSymbol));
        EXPECT_NE(run, nullptr);
        if (run == nullptr) return played;
        headless::Options options;
        options.exe_dir = fs::path(VELKOR_HEADLESS_HOST).parent_path().string();
        options.module = VELKOR_MODULE_PATH;
        options.out = out.string();
        options.assets = VELKOR_ASSET_ROOT;
        ::testing::internal::CaptureStdout();
        played.status = run(&options, module, steps.data(), steps.size());
        played.output = ::testing::internal::GetCapturedStdout();
        return played;
    }

    fs::path out;
};

struct Listed {
    std::string screen, picture;
};

// The screens of the summary with what each line gives as its picture: the
// rest of the line after "trace <8 hex digits>  " (a path may hold blanks).
std::vector<Listed> listed_screens(const std::string& output) {
    std::vector<Listed> screens;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t trace = line.find("  trace ");
        if (line.find(" from frame ") == std::string::npos || trace == std::string::npos) continue;
        std::string screen;
        std::istringstream(line) >> screen;
        screens.push_back({screen, line.substr(std::min(line.size(), trace + 18))});
    }
    return screens;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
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

// A disk that fills up on one write, through the stand-in's seam: the session
// below writes first_run.png and help.png once, title.png twice (when help
// opens, then once title settles) and session.wav once.
struct FullDisk {
    const char* name;
    const char* file;
    int write;            // which of the file's writes meets the full disk, from 1
    int status;           // the run's exit status
    const char* missing;  // how the summary names the file left out; null when an earlier one is kept
};

void PrintTo(const FullDisk& c, std::ostream* os) { *os << c.file << " write " << c.write; }

class OutputFiles : public ScreenPictures, public ::testing::WithParamInterface<FullDisk> {};

// The names of the folder's files that are not complete PNGs (ending with the
// IEND chunk) or WAVs (with the header's sizes those of the file).
std::vector<std::string> broken_files(const fs::path& folder) {
    static constexpr char kIend[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    std::vector<std::string> broken;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string bytes = contents(entry.path());
        const auto word = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
            return value;
        };
        const std::string ext = entry.path().extension().string();
        const bool whole =
            (ext == ".png" && bytes.size() > 12 && bytes.compare(bytes.size() - 12, 12, kIend, 12) == 0) ||
            (ext == ".wav" && bytes.size() >= 44 && word(4) == bytes.size() - 8 && word(40) == bytes.size() - 44);
        if (!whole) broken.push_back(entry.path().filename().string());
    }
    return broken;
}

TEST_P(OutputFiles, AFailedWriteLeavesNoBrokenFileAndIsNamed) {
    const FullDisk& c = GetParam();
    setenv("STAND_IN_FULL_DISK", (std::string(c.file) + ":" + std::to_string(c.write)).c_str(), 1);
    const Played played = play({idle(5), kSkipTutorial, idle(3), kHelpButton, idle(3), kMenu, idle(20)});
    EXPECT_EQ(played.status, c.status) << played.output;

    const fs::path failed = out / c.file;
    EXPECT_NE(played.output.find("could not write " + failed.string() + ": " + std::strerror(ENOSPC)),
              std::string::npos)
        << played.output;
    EXPECT_EQ(broken_files(out), std::vector<std::string>{}) << played.output;
    for (const char* file : {"first_run.png", "title.png", "help.png", "session.wav"}) {
        EXPECT_EQ(fs::exists(out / file), c.missing == nullptr || file != std::string(c.file)) << file;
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

INSTANTIATE_TEST_SUITE_P(
    Writes, OutputFiles,
    ::testing::Values(FullDisk{"PicturesFirstWrite", "help.png", 1, headless::kExitUnfinished,
                               "picture of the screen help"},
                      FullDisk{"PicturesRewrite", "title.png", 2, headless::kExitFinished, nullptr},
                      FullDisk{"Sound", "session.wav", 1, headless::kExitUnfinished, "sound of the session"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#endif
