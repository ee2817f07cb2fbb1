// The window host as a person plays it, in a private X server: its window is
// found by its title and driven with real X input (pointer moves and clicks
// through XTest, a resize, the window manager's close request); what it shows
// is compared with the headless host's pictures of the same screens; its
// screen lines are read from its standard output; its sound goes to a file
// through SDL's disk driver; its preferences to a folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include "support/another_user.hpp"
#include "library_sound/wav_bytes.hpp"
#include "support/called_name.hpp"
#include "support/run_program.hpp"
#include "support/temporary_folder.hpp"
#include "tools/host_common/game_spots.hpp"
#include "window/window_pictures.hpp"
#include "window/x_server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using window_pictures::shown_canvas;

constexpr const char* kTitle = "Kippamo Fenzo";
// The screen of the private X server: a laptop's, so that the window is
// fitted down from the 900 x 2000 the game asks for.
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
// Squares of this many window pixels are compared, and the window passes
// when no square's mean is further than this from the headless picture's:
// the same picture stays within 4, one drawn a pixel or two off lies 8 to 20
// away, other colours or another screen a hundred and more.
constexpr int kBlock = 24;
constexpr double kMostDifference = 8;

using host::kBigCard, host::kCardArea, host::kGoalBanner, host::kSkipForNow, host::kStartTutorial, host::Spot;

// Option card i of the six that the tutorial and level 1 deal.
Spot card(int i) { return host::card_centre(i, 6); }

const char* const kPromptFiles[15] = {
    "match-by-color",           "match-by-shape",           "match-by-number",
    "tutorial-look-at-card",    "tutorial-find-same-color", "tutorial-look-at-choices",
    "tutorial-find-the-matches", "tutorial-try-again",      "tutorial-hint",
    "tutorial-find-same-shape", "tutorial-find-same-number", "tutorial-level-one",
    "tutorial-look-at-color",   "tutorial-look-at-shape",   "tutorial-look-at-number"};

// The window host running, its standard output read as it comes.
class Host {
public:
    Host(const std::vector<std::string>& environment, test_support::Streams streams,
         const std::vector<std::string>& arguments = {})
        : program_(with_host(arguments), streams, environment) {}

    // Reads until the text shows; false when it does not within the time
    // given.
    bool read_until(const std::string& text, std::chrono::milliseconds within) {
        return in_time(within, [&] { return program_.read_until(text); });
    }
    // The screen named on the first screen line, once it shows.
    std::string first_screen(std::chrono::milliseconds within) {
        if (!read_until("screen: ", within)) return {};
        const std::string& out = program_.output();
        const std::size_t from = out.find("screen: ") + 8;
        const auto before = out.begin() + static_cast<long>(from);
        const auto lines = static_cast<std::size_t>(std::count(out.begin(), before, '\n'));
        if (!in_time(within, [&] { return program_.read_lines(lines + 1); })) return {};
        return out.substr(from, out.find('\n', from) - from);
    }
    test_support::Program& program() { return program_; }

private:
    static std::vector<std::string> with_host(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VELKOR_WINDOW_HOST);
        return arguments;
    }

    // Runs the read; when it has not returned within the time given, the
    // host is killed, so that its output ends and the read returns.
    template <typename Read>
    bool in_time(std::chrono::milliseconds within, Read read) {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!done_changed.wait_for(lock, within, [&] { return done; })) program_.send(SIGKILL);
        });
        const bool read_in_time = read();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        done_changed.notify_one();
        watchdog.join();
        return read_in_time;
    }

    test_support::Program program_;
};

class WindowHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_test::xvfb_installed()) {
            GTEST_SKIP() << "no Xvfb to run the window in (tools/install_packages.sh all installs it)";
        }
        x = std::make_unique<x_test::PrivateXServer>(kScreenWidth, kScreenHeight);
        ASSERT_TRUE(x->failure().empty()) << x->failure();
        // The game's assets, but for its voice prompts: a tenth of a second
        // of a tone each (slot s at prompt_hz(s)), so that the tutorial's
        // instructions are told apart and waited for briefly.
        fs::create_directories(assets / "assets/audio");
        for (const auto& entry : fs::directory_iterator(fs::path(VELKOR_ASSET_ROOT) / "assets")) {
            if (entry.path().filename() != "audio") {
                fs::create_directory_symlink(entry.path(), assets / "assets" / entry.path().filename());
            }
        }
        for (int slot = 0; slot < 15; ++slot) {
            const auto bytes = sound_test::sine_wav(sound_test::Sample::S16, 1, 48000, prompt_hz(slot), 0.5, 4800);
            std::ofstream(assets / "assets/audio" / (std::string(kPromptFiles[slot]) + ".mp3"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }

    static double prompt_hz(int slot) { return 330.0 + 60.0 * slot; }
    std::vector<std::string> with_assets(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"--assets", assets.string()});
        return arguments;
    }

    // The host on the test's X server, with the test's preferences, assets
    // and its sound in a file.
    std::unique_ptr<Host> start(const std::vector<std::string>& arguments = {}) const {
        return std::make_unique<Host>(
            std::vector<std::string>{"DISPLAY=" + x->name(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                     "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string(),
                                     "VELKOR_STORAGE_DIR=" + storage.string()},
            test_support::Streams::Output, with_assets(arguments));
    }

    // Clicks the canvas point in the window, as it is shown now.
    void tap(unsigned long window, Spot spot) const {
        const x_test::Geometry at = x->geometry(window);
        const window_pictures::Point p =
            window_pictures::window_point(shown_canvas(at.width, at.height), spot.x, spot.y);
        x->click(at.x + p.x, at.y + p.y);
    }

    // How far the window's picture is from the headless picture of the
    // screen the game opens on with the test's preferences.
    double difference_from_headless(unsigned long window, const std::string& screen) const {
        const x_test::Geometry at = x->geometry(window);
        const x_test::Picture reference =
            window_pictures::headless_picture(storage, folder.path() / ("headless " + screen), screen);
        return window_pictures::largest_block_difference(x->picture(window), shown_canvas(at.width, at.height),
                                                         reference, kBlock);
    }

    std::unique_ptr<x_test::PrivateXServer> x;
    test_support::TemporaryFolder folder{"window host test"};
    fs::path storage = folder.path() / "preferences";
    fs::path sound = folder.path() / "sound.raw";
    fs::path assets = folder.path() / "assets root";
};

}  // namespace

namespace {

// The samples SDL's disk driver wrote: 32-bit floats, two channels, at the
// 48000 Hz the game opens its device with.
constexpr double kSoundRate = 48000;

std::vector<float> sound_samples(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Whether any sample between the two times (seconds from the file's start)
// is not silent.
bool sounds_between(const std::vector<float>& samples, double from, double to) {
    const auto begin = static_cast<std::size_t>(std::max(0.0, from) * kSoundRate) * 2;
    const auto end = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0, to) * kSoundRate) * 2);
    for (std::size_t i = begin; i < end; ++i) {
        if (samples[i] != 0.0f) return true;
    }
    return false;
}

double since(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// One journey in a window of the given size; 0 keeps the window as it opens.
struct Journey {
    const char* name;
    int width, height;
};

void PrintTo(const Journey& journey, std::ostream* out) { *out << journey.name; }

class WindowJourney : public WindowHost, public ::testing::WithParamInterface<Journey> {
protected:
    // A tap, then time for the game to take it: a quarter of a second, 15
    // frames, as long as a child takes between two taps or longer.
    void step(unsigned long window, Spot spot) const {
        tap(window, spot);
        std::this_thread::sleep_for(250ms);
    }
};

// The first-run screen, the tutorial's three rounds played with clicks (in
// each round: the big card, the goal banner, the big card again, the cards,
// then every card in turn, the wrong ones too), level 1 and its cards until
// the round is won, then the window closed as a window manager closes it. A
// second start opens on the title: the tutorial's status was kept. A click
// that does not reach the card under it (mapped wrongly, or lost between two
// frames) leaves the tutorial or the round unfinished.
TEST_P(WindowJourney, PlaysFromTheFirstRunScreenToAMatchAndKeepsTheProgress) {
    auto host = start();
    ASSERT_TRUE(host->read_until("progress kept in ", 30s)) << host->program().output();
    const Clock::time_point sound_began = Clock::now();  // the game opened its sound device before this
    ASSERT_EQ(host->first_screen(10s), "first_run") << host->program().output();
    const unsigned long window = x->find_window(kTitle, 10s);
    ASSERT_NE(window, 0u) << "no window titled " << kTitle;
    if (GetParam().width > 0) {
        ASSERT_TRUE(x->resize(window, GetParam().width, GetParam().height));
    }
    // A few frames for the window to show the picture at its new size.
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(difference_from_headless(window, "first_run"), kMostDifference)
        << "the window does not show what the headless picture of first_run shows";

    const Clock::time_point first_tap = Clock::now();
    step(window, kStartTutorial);
    ASSERT_TRUE(host->read_until("screen: tutorial\n", 5s)) << host->program().output();
    for (int round = 0; round < 3; ++round) {
        for (const Spot spot : {kBigCard, kGoalBanner, kBigCard, kCardArea}) step(window, spot);
        for (int i = 0; i < 6; ++i) step(window, card(i));
    }
    ASSERT_TRUE(host->read_until("screen: level_1\n", 20s))
        << "the tutorial did not end:\n" << host->program().output();
    std::this_thread::sleep_for(1s);  // the cards are dealt
    for (int i = 0; i < 6; ++i) step(window, card(i));
    ASSERT_TRUE(host->read_until("screen: celebration\n", 5s))
        << "the clicks on level 1's cards did not win the round:\n" << host->program().output();
    const Clock::time_point won = Clock::now();
    std::this_thread::sleep_for(1500ms);  // the round's tones play

    x->request_close(window);
    ASSERT_TRUE(host->program().ended_within(5s)) << "the window's close request did not end the host";
    const test_support::ProgramRun closed = host->program().finish();
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_EQ(closed.signal, 0);

    // The sound file runs on the device's clock from when the game opened it:
    // silence until the first click, and the tones of the won round where it
    // was won (give or take the time the window took to open, and the disk
    // driver's pace, which falls behind the wall clock on a loaded machine,
    // so the file holds the win earlier than the wall clock says).
    const std::vector<float> samples = sound_samples(sound);
    EXPECT_FALSE(sounds_between(samples, 0, 0.9 * since(sound_began, first_tap)))
        << "sound before anything was tapped";
    EXPECT_TRUE(sounds_between(samples, 0.8 * since(sound_began, won) - 0.5, 1.05 * since(sound_began, won) + 2))
        << "no sound where the round was won";

    auto again = start();
    EXPECT_EQ(again->first_screen(30s), "title")
        << "the tutorial's status was not kept:\n" << again->program().output();
    const unsigned long second = x->find_window(kTitle, 10s);
    ASSERT_NE(second, 0u);
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(difference_from_headless(second, "title"), kMostDifference)
        << "the window does not show what the headless picture of title shows";
    x->request_close(second);
    ASSERT_TRUE(again->program().ended_within(5s));
    EXPECT_EQ(again->program().finish().status, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowJourney,
                         ::testing::Values(Journey{"as_it_opens", 0, 0}, Journey{"resized_wider", 800, 700},
                                           Journey{"resized_narrower", 400, 1050}),
                         [](const auto& info) { return std::string(info.param.name); });

// Full screen, asked for with --fullscreen or with F11 (pressed with the
// pointer over the window, which then has the keyboard): the window covers
// the screen and shows the game's picture between bars, and a tap lands on
// the canvas point under it; F11 again puts the window back as it was, where
// taps land too.
struct FullScreen {
    const char* name;
    std::vector<std::string> arguments;
    bool f11;  // F11 puts it in full screen, and again out of it
};

void PrintTo(const FullScreen& way, std::ostream* out) { *out << way.name; }

class WindowFullScreen : public WindowHost, public ::testing::WithParamInterface<FullScreen> {};

TEST_P(WindowFullScreen, CoversTheScreenAndTapsLandOnTheCanvas) {
    constexpr host::Spot kLearnToPlay{320, 435};  // the title screen's button to the tutorial
    auto host = start(GetParam().arguments);
    ASSERT_EQ(host->first_screen(30s), "first_run") << host->program().output();
    const unsigned long window = x->find_window(kTitle, 10s);
    ASSERT_NE(window, 0u) << "no window titled " << kTitle;
    const x_test::Geometry windowed = x->geometry(window);
    if (GetParam().f11) {
        ASSERT_NE(windowed.width, kScreenWidth);
        x->press_key(windowed.x + windowed.width / 2, windowed.y + windowed.height / 2, XK_F11);
    }
    ASSERT_TRUE(x->has_size(window, kScreenWidth, kScreenHeight, 5s))
        << "the window is " << x->geometry(window).width << " x " << x->geometry(window).height;
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(difference_from_headless(window, "first_run"), kMostDifference)
        << "full screen does not show what the headless picture of first_run shows";
    tap(window, kSkipForNow);
    ASSERT_TRUE(host->read_until("screen: title\n", 5s))
        << "a tap in full screen did not reach the button under it:\n" << host->program().output();
    if (GetParam().f11) {
        x->press_key(kScreenWidth / 2, kScreenHeight / 2, XK_F11);
        ASSERT_TRUE(x->has_size(window, windowed.width, windowed.height, 5s));
        std::this_thread::sleep_for(300ms);
        tap(window, kLearnToPlay);
        ASSERT_TRUE(host->read_until("screen: tutorial\n", 5s))
            << "a tap after full screen did not reach the button under it:\n" << host->program().output();
    }
    x->request_close(window);
    ASSERT_TRUE(host->program().ended_within(5s));
    EXPECT_EQ(host->program().finish().status, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowFullScreen,
                         ::testing::Values(FullScreen{"AskedForOnTheCommandLine", {"--fullscreen"}, false},
                                           FullScreen{"WithF11", {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The screens that the host's screen lines name, in order.
std::vector<std::string> screen_lines(const std::string& output) {
    std::vector<std::string> screens;
    for (std::size_t at = output.find("screen: "); at != std::string::npos; at = output.find("screen: ", at)) {
        at += 8;
        screens.push_back(output.substr(at, output.find('\n', at) - at));
    }
    return screens;
}

// What a child hears after START TUTORIAL: the device's sound holds the first
// instruction's voice, whole, at the volume the game gives it (80 %).
TEST_F(WindowHost, AfterStartTutorialTheDevicePlaysTheFirstInstruction) {
    auto host = start();
    ASSERT_EQ(host->first_screen(30s), "first_run") << host->program().output();
    const unsigned long window = x->find_window(kTitle, 10s);
    ASSERT_NE(window, 0u) << "no window titled " << kTitle;
    std::this_thread::sleep_for(300ms);
    tap(window, kStartTutorial);
    ASSERT_TRUE(host->read_until("screen: tutorial\n", 5s)) << host->program().output();
    std::this_thread::sleep_for(1s);
    x->request_close(window);
    ASSERT_TRUE(host->program().ended_within(5s));
    EXPECT_EQ(host->program().finish().status, 0);

    const std::vector<float> samples = sound_samples(sound);
    std::vector<float> left;
    for (std::size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
    const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, left.end()) << "the device played nothing";
    // The prompt of slot 3 ("look at the big card"), found where it best
    // matches within a device buffer of the first sound.
    std::vector<float> voice(4800);
    for (int f = 0; f < 4800; ++f) {
        voice[f] = static_cast<float>(0.4 * std::sin(2 * M_PI * prompt_hz(3) * f / 48000));
    }
    double best = 0;
    float loudest = 0;
    const long from = first - left.begin();
    for (long at = from; at < from + 2048 && at + 4800 <= static_cast<long>(left.size()); ++at) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < 4800; ++i) {
            xy += left[at + i] * voice[i];
            xx += left[at + i] * left[at + i];
            yy += voice[i] * voice[i];
        }
        if (xx > 0 && xy / std::sqrt(xx * yy) > best) best = xy / std::sqrt(xx * yy);
    }
    for (long i = from; i < from + 4800 && i < static_cast<long>(left.size()); ++i) {
        loudest = std::max(loudest, std::abs(left[i]));
    }
    EXPECT_GT(best, 0.99) << "the first sound is not the first instruction's voice";
    EXPECT_NEAR(loudest, 0.4f, 0.01f) << "not at the game's 80 %";
}

class WindowHostStop : public WindowHost, public ::testing::WithParamInterface<int> {};

// A stop signal ends the host at its next frame, by that signal, saying so
// in a line begun with the name it was called by; the preferences saved
// before it are whole and kept, in the folder the progress line named. Each
// screen was named once, as it came.
TEST_P(WindowHostStop, EndsByTheSignalWithThePreferencesWhole) {
    const int signal = GetParam();
    const std::string name = test_support::called_name(VELKOR_WINDOW_HOST);
    ASSERT_FALSE(name.empty());
    {
        auto host = std::make_unique<Host>(
            std::vector<std::string>{"DISPLAY=" + x->name(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                     "SDL_AUDIODRIVER=dummy", "VELKOR_STORAGE_DIR=" + storage.string()},
            test_support::Streams::OutputAndErrors);
        ASSERT_EQ(host->first_screen(30s), "first_run") << host->program().output();
        const unsigned long window = x->find_window(kTitle, 10s);
        ASSERT_NE(window, 0u);
        tap(window, kSkipForNow);  // the tutorial skipped: its status saved
        ASSERT_TRUE(host->read_until("screen: title\n", 5s)) << host->program().output();
        host->program().send(signal);
        ASSERT_TRUE(host->program().ended_within(5s));
        const test_support::ProgramRun stopped = host->program().finish();
        EXPECT_EQ(stopped.signal, signal) << stopped.output;
        // Begun with the name the host was called by, after its last line:
        // it has no progress line to end.
        const std::string said = name + ": stopped by " + std::string(strsignal(signal)) + " at frame ";
        const std::size_t at = stopped.output.find(said);
        ASSERT_NE(at, std::string::npos) << stopped.output;
        EXPECT_TRUE(stopped.output.substr(0, at).ends_with("\n")) << stopped.output;
        EXPECT_FALSE(stopped.output.substr(0, at).ends_with("\n\n")) << stopped.output;
        // A line for each screen as it came, not one a frame.
        EXPECT_EQ(screen_lines(stopped.output), (std::vector<std::string>{"first_run", "title"})) << stopped.output;
        // The progress line names the game's own folder, the one that holds
        // its progress and that a player removes to start over.
        const fs::path game_folder = storage / "kippamo_fenzo";
        EXPECT_NE(stopped.output.find("progress kept in " + game_folder.string() + "\n"), std::string::npos)
            << stopped.output;
        EXPECT_TRUE(fs::is_regular_file(game_folder / "tutorial_status.i32"));
    }
    // Only whole preference files: no file of a save cut short.
    for (const auto& entry : fs::recursive_directory_iterator(storage)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().extension(), ".i32") << entry.path();
        }
    }
    auto again = start();
    EXPECT_EQ(again->first_screen(30s), "title") << again->program().output();
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowHostStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Where the player's progress would go, and what the host says of it before
// the first screen: a folder that another user (uid 65534, in a child
// process) chose or could swap, and one that cannot be written, keep
// nothing, in one line saying so and why; a FIFO that stands at a preference
// file in the player's own folder holds nothing up; a relative XDG_DATA_HOME
// is passed over for HOME's folder. Each time the game plays
// from the first-run screen, nothing lands where the other user chose, and
// closing the window ends the host with status 0.
using test_support::as_another_user;

struct ProgressSetup {
    const char* name;
    bool another_user;  // needs root, to act as the other user
    mode_t shared;      // the mode of the test's folder `shared`
    // Prepares what lies in `shared`; false when it cannot be made here.
    std::function<bool(const fs::path& shared)> prepare;
    std::vector<std::string> environment;  // "<shared>" stands for the folder
    const char* said;                      // "<shared>" as above
    const char* left_empty;                // a folder of the other user's in it, or null
};

void PrintTo(const ProgressSetup& setup, std::ostream* out) { *out << setup.name; }

class WindowHostProgress : public WindowHost, public ::testing::WithParamInterface<ProgressSetup> {};

TEST_P(WindowHostProgress, IsSaidBeforeTheFirstScreenAndKeptOnlyWhereNoOtherUserChose) {
    const ProgressSetup& setup = GetParam();
    if (setup.another_user && geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    const fs::path shared = folder.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, static_cast<fs::perms>(setup.shared));
    if (setup.prepare && !setup.prepare(shared)) GTEST_SKIP() << "this setup cannot be made here";
    const auto filled = [&shared](std::string text) {
        for (std::size_t at = text.find("<shared>"); at != std::string::npos; at = text.find("<shared>", at)) {
            text.replace(at, 8, shared.string());
        }
        return text;
    };
    std::vector<std::string> environment = {"DISPLAY=" + x->name(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                            "SDL_AUDIODRIVER=dummy"};
    for (const std::string& entry : setup.environment) environment.push_back(filled(entry));
    Host host(environment, test_support::Streams::OutputAndErrors);
    EXPECT_EQ(host.first_screen(30s), "first_run") << host.program().output();
    const std::string said = filled(setup.said);
    const std::string& out = host.program().output();
    EXPECT_LT(out.find(said), out.find("screen: ")) << said << "\n" << out;
    const unsigned long window = x->find_window(kTitle, 10s);
    ASSERT_NE(window, 0u);
    x->request_close(window);
    ASSERT_TRUE(host.program().ended_within(5s));
    EXPECT_EQ(host.program().finish().status, 0);
    if (setup.left_empty != nullptr) {
        EXPECT_TRUE(fs::is_empty(shared / setup.left_empty)) << "the game wrote where another user chose";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Setups, WindowHostProgress,
    ::testing::Values(
        ProgressSetup{"XdgDataHomeWhereAnotherUserLinkedTheFolder", true, 0777,
                      [](const fs::path& shared) {
                          return as_another_user(shared, [](int at) {
                              return mkdirat(at, "theirs", 0777) == 0 && symlinkat("theirs", at, "VelkorLang") == 0;
                          });
                      },
                      {"VELKOR_STORAGE_DIR=", "XDG_DATA_HOME=<shared>"},
                      "progress will not be kept in <shared>/VelkorLang/kippamo_fenzo: <shared> is writable by "
                      "others",
                      "theirs"},
        ProgressSetup{"StorageDirAnotherUserMadeFirst", true, 01777,
                      [](const fs::path& shared) {
                          return as_another_user(shared, [](int at) { return mkdirat(at, "prefs", 0777) == 0; });
                      },
                      {"VELKOR_STORAGE_DIR=<shared>/prefs"},
                      "progress will not be kept in <shared>/prefs/kippamo_fenzo: <shared>/prefs is another user's: "
                      "uid 65534",
                      "prefs"},
        // sysfs takes no new folders from anyone, root included.
        ProgressSetup{"HomeThatCannotBeWritten", false, 0700,
                      [](const fs::path&) {
                          struct statfs sys {};
                          return statfs("/sys", &sys) == 0 && sys.f_type == SYSFS_MAGIC;
                      },
                      {"VELKOR_STORAGE_DIR=", "XDG_DATA_HOME=", "HOME=/sys"},
                      "progress will not be kept in /sys/.local/share/VelkorLang/kippamo_fenzo: cannot make "
                      "/sys/.local: ",
                      nullptr},
        ProgressSetup{"FifoAtAPreferenceFile", false, 0700,
                      [](const fs::path& shared) {
                          fs::create_directories(shared / "prefs/kippamo_fenzo");
                          return mkfifo((shared / "prefs/kippamo_fenzo/tutorial_status.i32").c_str(), 0600) == 0;
                      },
                      {"VELKOR_STORAGE_DIR=<shared>/prefs"},
                      "progress kept in <shared>/prefs/kippamo_fenzo",
                      nullptr},
        ProgressSetup{"NoFolderNamed", false, 0700, nullptr,
                      {"VELKOR_STORAGE_DIR=", "XDG_DATA_HOME=", "HOME="},
                      "progress will not be kept: no folder for it (VELKOR_STORAGE_DIR, XDG_DATA_HOME and HOME are "
                      "unset)",
                      nullptr},
        // A relative XDG_DATA_HOME is no folder of the XDG rules: HOME's is used.
        ProgressSetup{"RelativeXdgDataHome", false, 0700, nullptr,
                      {"VELKOR_STORAGE_DIR=", "XDG_DATA_HOME=relative/data", "HOME=<shared>/home"},
                      "progress kept in <shared>/home/.local/share/VelkorLang/kippamo_fenzo",
                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Over a hostile copy of the asset folder, where the font and a picture are
// FIFOs, the host opens its window at the first screen all the same, and the
// library names each in one line; a stop while the game loads its assets
// (here while the font's read stalls, as on a disk that stops answering) ends
// the host before its window opens, by that signal, at frame 0.
class WindowHostAssets : public WindowHost {
protected:
    void SetUp() override {
        WindowHost::SetUp();
        if (IsSkipped()) return;
        fs::copy(VELKOR_ASSET_ROOT, assets, fs::copy_options::recursive);
        for (const char* fifo : {kFont, kPicture}) {
            fs::remove(assets / fifo);
            ASSERT_EQ(mkfifo((assets / fifo).c_str(), 0600), 0) << std::strerror(errno);
        }
    }
    std::unique_ptr<Host> start_over_assets(const std::string& stalled = "") const {
        std::vector<std::string> environment{"DISPLAY=" + x->name(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                             "SDL_AUDIODRIVER=dummy", "VELKOR_STORAGE_DIR=" + storage.string(),
                                             "STAND_IN_STALLED_DISK=" + stalled};
        return std::make_unique<Host>(environment, test_support::Streams::OutputAndErrors,
                                      std::vector<std::string>{"--assets", assets.string()});
    }
    std::string left_out(const char* asset) const {
        return "window graphics: left out " + (assets / asset).string() + ": not a regular file\n";
    }

    static constexpr const char* kFont = "assets/fonts/Basic-Regular.ttf";
    static constexpr const char* kPicture = "assets/shapes/square-blue.svg";
    fs::path assets = folder.path() / "assets copy";
};

TEST_F(WindowHostAssets, OpensAtTheFirstScreenAndNamesWhatItLeftOut) {
    auto host = start_over_assets();
    ASSERT_EQ(host->first_screen(30s), "first_run") << host->program().output();
    const std::string& said = host->program().output();
    EXPECT_NE(said.find(left_out(kFont)), std::string::npos) << said;
    EXPECT_NE(said.find(left_out(kPicture)), std::string::npos) << said;
}

TEST_F(WindowHostAssets, AStopWhileLoadingEndsItBeforeTheWindowOpens) {
    fs::remove(assets / kFont);
    fs::copy_file(fs::path(VELKOR_ASSET_ROOT) / kFont, assets / kFont);
    auto host = start_over_assets("Basic-Regular.ttf");
    ASSERT_TRUE(host->read_until("window graphics: reading " + (assets / kFont).string() + " stalled", 30s))
        << host->program().output();
    host->program().send(SIGTERM);
    ASSERT_TRUE(host->program().ended_within(5s));
    const test_support::ProgramRun stopped = host->program().finish();
    EXPECT_EQ(stopped.signal, SIGTERM) << stopped.output;
    EXPECT_NE(stopped.output.find(std::string("stopped by ") + strsignal(SIGTERM) + " at frame 0"), std::string::npos)
        << stopped.output;
    EXPECT_EQ(stopped.output.find("screen: "), std::string::npos) << stopped.output;
}

// A setup the window cannot be played in: one line says why, the host exits
// 2, and nothing is written.
struct BadSetup {
    const char* name;
    std::vector<std::string> environment;
    const char* said;  // in the host's last line
    bool only_line;    // and nothing else is printed
};

void PrintTo(const BadSetup& setup, std::ostream* out) { *out << setup.name; }

class WindowHostRefuses : public ::testing::TestWithParam<BadSetup> {
protected:
    test_support::TemporaryFolder folder{"window host test"};
};

TEST_P(WindowHostRefuses, ABadSetupInOneLineAndWritesNothing) {
    std::vector<std::string> environment = GetParam().environment;
    environment.push_back("VELKOR_STORAGE_DIR=" + (folder.path() / "preferences").string());
    // A sound device opened would make this file.
    environment.push_back("SDL_AUDIODRIVER=disk");
    environment.push_back("SDL_DISKAUDIOFILE=" + (folder.path() / "sound.raw").string());
    const test_support::ProgramRun run =
        test_support::run_program({VELKOR_WINDOW_HOST}, test_support::Streams::OutputAndErrors, environment);
    EXPECT_EQ(run.status, 2) << run.output;
    const std::string& out = run.output;
    const std::size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    const std::string last_line = out.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_NE(last_line.find(GetParam().said), std::string::npos) << out;
    if (GetParam().only_line) {
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    EXPECT_EQ(out.find("screen: "), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(folder.path())) << "the refused host wrote in " << folder.path();
}

INSTANTIATE_TEST_SUITE_P(
    Setups, WindowHostRefuses,
    ::testing::Values(BadSetup{"no_display", {"DISPLAY=", "WAYLAND_DISPLAY="},
                               "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                               "tools/play.sh without --window plays the game without one",
                               true},
                      BadSetup{"a_display_that_is_not_there",
                               {"DISPLAY=:65000", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"},
                               "the display :65000 does not answer (no X server there lets this user in); start "
                               "one, or set DISPLAY to one that runs",
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
