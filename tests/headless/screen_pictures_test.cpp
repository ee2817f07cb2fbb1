// Every screen a session reaches leaves its PNG, also a screen that went
// before it settled while another one settled: short fixed sessions are played
// through the host's own session loop, in this process, as the launcher plays
// them, and the summary's screens are checked against the files.
#ifndef VELKOR_SANITIZE_BUILD

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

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

// The screens of the summary with what each line gives as its picture.
std::vector<Listed> listed_screens(const std::string& output) {
    std::vector<Listed> screens;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" from frame ") == std::string::npos) continue;
        std::istringstream words(line);
        const std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        screens.push_back({w.front(), w.back()});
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

}  // namespace

#endif
