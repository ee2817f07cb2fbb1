// The headless host over a hostile copy of the asset folder (--assets): a
// FIFO, a huge file, a picture that names another file or carries an image of
// its own. Each run ends by itself, soon, and writes every picture of the
// session; what the runtime library refuses it names in one line and the
// game goes on without it. A stop while the game loads its assets ends the
// host as a stop during play does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "headless/host_test_dir.hpp"
#include "headless/output_files.hpp"
#include "support/run_program.hpp"

namespace {

namespace fs = std::filesystem;

using test_support::ProgramRun;

constexpr const char* kFont = "assets/fonts/Basic-Regular.ttf";
constexpr const char* kPicture = "assets/shapes/square-blue.svg";  // drawn on the first screens

constexpr const char* kScreens[] = {"first_run", "tutorial", "title", "level_1", "level_2", "level_3",
                                    "level_4", "celebration", "settings", "help", "gate"};

void make_fifo(const fs::path& path) {
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

void write_text(const fs::path& path, const std::string& text) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << text;
}

// A square as the game's pictures draw it, with `inside` in the picture too.
std::string svg(const std::string& size, const std::string& inside) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + size +
           "><rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"#3f6fe5\"/>" + inside + "</svg>\n";
}

// A PNG of one pixel, as base64.
constexpr const char* kPixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

class HostileAssets : public HostTestDir {
protected:
    void SetUp() override {
        HostTestDir::SetUp();
        assets = dir / "assets copy";
        fs::copy(VELKOR_ASSET_ROOT, assets, fs::copy_options::recursive);
        out = file("session");
    }
    void TearDown() override {
        host.reset();
        HostTestDir::TearDown();
    }

    void start(const std::vector<std::string>& environment = {}) {
        std::vector<std::string> variables = environment;
        variables.push_back("TMPDIR=" + dir.string());
        variables.push_back("VELKOR_STORAGE_DIR=");
        host.emplace(std::vector<std::string>{VELKOR_HEADLESS_HOST, "--assets", assets.string(), "--out", out},
                     test_support::Streams::OutputAndErrors, variables);
    }
    // The run's end, once it ended by itself; a host still running after a
    // minute (a stuck one) is killed and the run fails.
    ProgramRun finished() {
        const bool ended = host->ended_within(std::chrono::seconds(30));
        if (!ended) host->send(SIGKILL);
        ProgramRun run = host->finish();
        EXPECT_TRUE(ended) << "the host was stuck and killed:\n" << run.output;
        return run;
    }
    // The line that names what was left out, as the host's standard error
    // carries it.
    std::string left_out(const char* asset, const std::string& why) const {
        return "stand-in: left out " + (assets / asset).string() + ": " + why + "\n";
    }

    fs::path assets;
    std::string out;
    std::optional<test_support::Program> host;
};

struct Hostile {
    const char* name;
    const char* asset;                                // the file made hostile
    std::function<void(const fs::path&)> make;        // makes it so, given its path
    const char* why;                                  // the refusal; nullptr: none, it is drawn without what it names
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileAsset : public HostileAssets, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileAsset, EndsSoonWithEveryPictureAndNamesWhatItLeftOut) {
    const Hostile& h = GetParam();
    ASSERT_NO_FATAL_FAILURE(h.make(assets / h.asset));
    start();
    const ProgramRun run = finished();
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* screen : kScreens) EXPECT_TRUE(fs::exists(out + "/" + screen + ".png")) << screen;
    EXPECT_EQ(broken_files(out), std::vector<std::string>{});
    const std::string named = "left out " + (assets / h.asset).string();
    if (h.why == nullptr) {
        EXPECT_EQ(run.output.find(named), std::string::npos) << run.output;
    } else {
        // Once, though the game loads the font at four sizes.
        const std::string line = left_out(h.asset, h.why);
        const std::size_t at = run.output.find(line);
        EXPECT_NE(at, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(named, at + line.size()), std::string::npos) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileAsset,
    ::testing::Values(
        Hostile{"FifoFont", kFont, make_fifo, "not a regular file"},
        Hostile{"FifoPicture", kPicture, make_fifo, "not a regular file"},
        // A font of 2 GB (sparse): its first bytes a real font.
        Hostile{"HugeFont", kFont,
                [](const fs::path& path) {
                    std::error_code ec;
                    fs::resize_file(path, std::uintmax_t{2} << 30, ec);
                    ASSERT_FALSE(ec) << ec.message();
                },
                "larger than 33554432 bytes"},
        // A picture that names an image beside it, which never ends (a FIFO
        // stands for an image that would take minutes and gigabytes): no
        // file a picture names is read; the square is drawn without it.
        Hostile{"PictureNamingAnotherFile", kPicture,
                [](const fs::path& path) {
                    ASSERT_NO_FATAL_FAILURE(make_fifo(path.parent_path() / "huge.png"));
                    write_text(path, svg("width=\"100\" height=\"100\"",
                                         "<image width=\"100\" height=\"100\" xlink:href=\"huge.png\"/>"
                                         "<image width=\"100\" height=\"100\" xlink:href=\"file://" +
                                             (path.parent_path() / "huge.png").string() + "\"/>"));
                },
                nullptr},
        // A picture that carries an image of its own (any size: the image's
        // size is not known before it is decoded).
        Hostile{"PictureCarryingAnImage", kPicture,
                [](const fs::path& path) {
                    write_text(path, svg("width=\"100\" height=\"100\"",
                                         std::string("<image width=\"100\" height=\"100\" "
                                                     "xlink:href=\"data:image/png;base64,") +
                                             kPixelPng + "\"/>"));
                },
                "it holds a data: address"},
        // A picture whose own size is huge is drawn at the size asked for.
        Hostile{"PictureOfHugeSize", kPicture,
                [](const fs::path& path) {
                    write_text(path, svg("width=\"30000000\" height=\"30000000\" viewBox=\"0 0 100 100\"", ""));
                },
                nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop while main loads the assets (here while the font's read stalls, as
// on a disk that stops answering) ends the host as a stop during play does:
// by that signal, with its line, leaving no preference folder and no
// picture.
TEST_F(HostileAssets, AStopWhileLoadingEndsTheHostAsDuringPlay) {
    start({"STAND_IN_STALLED_DISK=Basic-Regular.ttf"});
    ASSERT_TRUE(host->read_until("stand-in: reading " + (assets / kFont).string() + " stalled"))
        << host->finish().output;
    host->send(SIGTERM);
    ASSERT_TRUE(host->ended_within(std::chrono::seconds(5))) << host->finish().output;
    const ProgramRun run = host->finish();
    EXPECT_EQ(run.signal, SIGTERM) << run.status << "\n" << run.output;
    EXPECT_NE(run.output.find(std::string("stopped by ") + strsignal(SIGTERM) + " at frame 0"), std::string::npos)
        << run.output;
    EXPECT_EQ(preference_folders(), 0u);
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << run.output;
}

}  // namespace
