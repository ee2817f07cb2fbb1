// The headless host as a user runs it: clear refusals of bad arguments, bad
// modules and a missing runtime library, and a scripted session that reaches
// every screen and leaves their pictures and the session's sound, timed as
// the session went.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef VELKOR_SANITIZE_BUILD
#include <png.h>
#include <soxr.h>

#include "sound_decode.hpp"
#endif

#include "headless/host_test_dir.hpp"
#include "headless/output_files.hpp"
#include "support/another_user.hpp"
#include "support/called_name.hpp"
#include "support/run_program.hpp"
#include "tools/headless_host/preference_folder.hpp"

namespace {

namespace fs = std::filesystem;

using test_support::ProgramRun;

// Runs the host with the arguments, its standard output and error together;
// `environment` holds NAME=value entries.
ProgramRun run_host(std::vector<std::string> arguments, const std::vector<std::string>& environment = {}) {
    arguments.insert(arguments.begin(), VELKOR_HEADLESS_HOST);
    return test_support::run_program(arguments, test_support::Streams::OutputAndErrors, environment);
}

using HeadlessHost = HostTestDir;

// Each bad argument gets a line naming it, and its value, then one line tells
// where to read more: the command as it was typed, with --help, ready to run
// (quoted where the shell would take it apart); short enough to stay on a
// small screen. An output folder, a module or an asset folder that cannot be
// used is an argument refused as well, before anything is printed on standard
// output and without making the output folder. Every line begins with the
// name the host was called by, as the last line does; --help, wherever it
// stands, prints the usage, which names it the same way.
TEST_F(HeadlessHost, RefusesBadArgumentsInAFewLines) {
    // The host as a user in the build folder's parent folder types it, and
    // through links whose names the shell would take apart unquoted: one with
    // a blank and parentheses, and one whose only such character is a blank,
    // typed in this test's folder.
    const fs::path host = VELKOR_HEADLESS_HOST;
    const std::string typed = (host.parent_path().filename() / host.filename()).string();
    const std::string typed_in = host.parent_path().parent_path().string();
    const fs::path link = dir / "host (copy)";
    fs::create_symlink(host, link);
    const std::string games = "my games/kippamo_headless";
    fs::create_directory(dir / "my games");
    fs::create_symlink(host, dir / games);
    std::ofstream(file("a file")) << "not a folder\n";
    const std::string out = file("out");
    enum class Typed { kFullPath, kRelative, kLinkWithBlanks, kRelativeWithABlank };
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> lines;  // what each line says
        Typed as = Typed::kFullPath;
    };
    // The usage names the host as its messages do: quoted where the build's
    // path holds a blank.
    const std::string usage = "usage: " + test_support::called_name(VELKOR_HEADLESS_HOST) + " [options]";
    std::vector<Case> cases = {
        {{"--help"}, 0, {usage}},
        {{"--bogus", "--help"}, 0, {usage}},
        {{"--bogus"}, 2, {"unknown argument '--bogus'"}},
        {{"--frames", "10"}, 2, {"--frames applies to --random sessions only"}},
        {{"--random"}, 2, {"--random needs a number"}},
        {{"--random", "-4"}, 2, {"--random '-4' is not a seed"}},
        {{"--random", " -3"}, 2, {"--random ' -3' is not a seed"}},
        {{"--every", "0"}, 2, {"--every '0' is not a positive count"}},
        {{"--out", "--random", "3"}, 2, {"--out needs a folder, not the option --random"}},
        {{"--bogus", "--frames", "abc", "--also"},
         2,
         {"unknown argument '--bogus'", "--frames 'abc' is not a positive count", "unknown argument '--also'"},
         Typed::kRelative},
        {{"--every", "it's"}, 2, {"--every 'it'\\''s' is not a positive count"}, Typed::kLinkWithBlanks},
        {{"--bogus"}, 2, {"unknown argument '--bogus'"}, Typed::kRelativeWithABlank},
        {{"--help"}, 0, {"usage: " + typed + " [options]"}, Typed::kRelative},
        // What the arguments name, each refused for what it is.
        {{"--out", file("a file")}, 2, {"cannot write in the output folder " + file("a file") + ": Not a directory"}},
        {{"--module", file("absent.so"), "--out", out}, 2, {"no game module at " + file("absent.so")}},
        {{"--assets=" + file("no assets"), "--out", out}, 2, {"no asset folder at " + file("no assets")}},
        {{"--bogus", "--out", file("a file") + "/out", "--module", file("absent.so"), "--assets", file("no assets")},
         2,
         {"unknown argument '--bogus'", "cannot write in the output folder", "no game module at",
          "no asset folder at"},
         Typed::kLinkWithBlanks},
    };
    // A folder no one may write in: read-only, or, for root, sysfs (which
    // takes no new files from anyone) where /sys is one.
    std::string read_only = file("read-only");
    struct statfs sys {};
    if (geteuid() == 0) {
        read_only = statfs("/sys", &sys) == 0 && sys.f_type == SYSFS_MAGIC ? "/sys" : "";
    } else {
        fs::create_directory(read_only);
        fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    }
    if (!read_only.empty()) {
        cases.push_back({{"--out", read_only + "/out"}, 2, {"cannot write in the output folder " + read_only}});
    }
    for (const Case& c : cases) {
        const std::string command = c.as == Typed::kRelative            ? typed
                                    : c.as == Typed::kLinkWithBlanks    ? link.string()
                                    : c.as == Typed::kRelativeWithABlank ? games
                                                                        : host.string();
        const std::string in = c.as == Typed::kRelative              ? typed_in
                               : c.as == Typed::kRelativeWithABlank ? dir.string()
                                                                    : "";
        // Runs the words in the folder where the command was typed.
        const auto run_typed = [&](std::vector<std::string> words) {
            if (!in.empty()) words.insert(words.begin(), {"env", "-C", in});
            return test_support::run_program(words, test_support::Streams::OutputAndErrors);
        };
        std::vector<std::string> argv = c.arguments;
        argv.insert(argv.begin(), command);
        const ProgramRun run = run_typed(argv);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << "\n" << run.output;
        std::vector<std::string> lines;
        std::istringstream text(run.output);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        ASSERT_FALSE(lines.empty()) << c.arguments[0];
        if (c.status == 0) {
            EXPECT_EQ(lines[0], c.lines[0]) << run.output;
            continue;
        }
        EXPECT_LE(lines.size(), 5u) << run.output;
        ASSERT_EQ(lines.size(), c.lines.size() + 1) << run.output;
        // The last line runs as it stands, in the folder where it was typed.
        const std::string pointer = " --help lists the options.";
        ASSERT_TRUE(lines.back().ends_with(pointer)) << run.output;
        const std::string name = lines.back().substr(0, lines.back().size() - pointer.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(name + ": " + c.lines[i], 0), 0u) << run.output;
        }
        const ProgramRun help = run_typed({"sh", "-c", name + " --help"});
        EXPECT_EQ(help.status, 0) << name << "\n" << help.output;
        EXPECT_EQ(help.output.rfind("usage: " + name + " [options]\n", 0), 0u) << name << "\n" << help.output;
    }
    EXPECT_FALSE(fs::exists(out)) << "a refused run made its output folder";
    EXPECT_FALSE(fs::exists(file("no assets")));
}

TEST_F(HeadlessHost, RefusesAMissingWrongOrTruncatedModuleNamingIt) {
    std::ofstream(file("text.so")) << "not a library\n";
    // Half of the real module: its segments run past the end of the file.
    const auto size = fs::file_size(VELKOR_MODULE_PATH);
    {
        std::ifstream in(VELKOR_MODULE_PATH, std::ios::binary);
        std::vector<char> bytes(size / 2);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(file("half.so"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(file("tiny.so"), std::ios::binary) << "\x7f" "ELF";
    const struct {
        std::string module;
        const char* says;
    } cases[] = {
        {file("absent.so"), "no game module at"},
        {file("text.so"), "is not a shared library (no ELF header)"},
        {file("half.so"), "is truncated"},
        {file("tiny.so"), "is truncated"},
        {VELKOR_STAND_IN_GRAPHICS_DIR "/full/libvelkor_graphics.so", "is not the Kippamo Fenzo game module"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_host({"--module", c.module, "--out", file("out")});
        EXPECT_EQ(run.status, 2) << c.module << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.module), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(file("out"))) << "a refused run made its output folder";
    }
}

TEST_F(HeadlessHost, NamesThePathsTriedWhenTheRuntimeLibraryIsMissing) {
    const std::string library = file("nowhere/libvelkor_graphics.so");
    const ProgramRun run = run_host({"--out", file("out")}, {"VELKOR_RUNTIME_LIBRARY_PATH=" + library});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("cannot load the graphics runtime library"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("paths tried"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(library + "  (no such file)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("VELKOR_RUNTIME_LIBRARY_PATH is '" + library + "'"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(file("out"))) << "a refused run made its output folder";
}

// A variable set but empty names no file: it is listed as an empty path,
// saying so, not as a blank line.
TEST_F(HeadlessHost, ListsAnEmptyLibraryPathAsEmpty) {
    const ProgramRun run = run_host({"--out", file("out")}, {"VELKOR_RUNTIME_LIBRARY_PATH="});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("\n    ''  (an empty path: VELKOR_RUNTIME_LIBRARY_PATH or VELKOR_RUNTIME_DLL_PATH is "
                              "set but empty)\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("\n      ("), std::string::npos) << "a blank path listed:\n" << run.output;
}

TEST_F(HeadlessHost, RefusesAMissingAssetFolderBeforeMakingTheOutputFolder) {
    const ProgramRun run = run_host({"--assets", file("no assets"), "--out", file("out")});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("no asset folder at " + file("no assets")), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(file("out"))) << "a refused run made its output folder";
}

// Output folders that no user can write in, root included, each refused
// with its reason before anything plays.
TEST_F(HeadlessHost, RefusesAnOutputFolderItCannotWriteInBeforePlaying) {
    std::ofstream(file("plain file")) << "not a folder\n";
    fs::create_symlink(file("nowhere"), file("dangling"));
    struct Case {
        std::string out;
        std::string reason;
    };
    std::vector<Case> cases = {
        {file("plain file") + "/out", std::strerror(ENOTDIR)},
        {file("dangling"), file("dangling") + " is a symbolic link to " + file("nowhere") + ", which does not exist"},
        {file("dangling") + "/out", file("dangling") + " is a symbolic link to " + file("nowhere")},
    };
    // sysfs takes no new files from anyone; elsewhere /sys may be a plain folder.
    struct statfs sys {};
    if (statfs("/sys", &sys) == 0 && sys.f_type == SYSFS_MAGIC) cases.push_back({"/sys", ""});
    for (const Case& c : cases) {
        const ProgramRun run = run_host({"--random", "1", "--frames", "30", "--out", c.out});
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("cannot write in the output folder " + c.out + ": " + c.reason), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("canvas "), std::string::npos) << "it played:\n" << run.output;
    }
    EXPECT_FALSE(fs::exists(file("nowhere")));
}

// Called by another name (as tools/play.sh calls it by its own), the host
// begins each line it prints on standard error with that name, as the line
// pointing to --help does: the lines of the host core, of the runtime
// library's search and of the preference folder too, whether it then runs
// or not. The search's list of paths follows its line, indented.
TEST_F(HeadlessHost, BeginsEachMessageWithTheNameItWasCalledBy) {
    const fs::path link = dir / "my host";
    fs::create_symlink(VELKOR_HEADLESS_HOST, link);
    const std::string name = test_support::called_name(link.string());
    ASSERT_FALSE(name.empty());
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all);
    std::ofstream(file("a file")) << "not a folder\n";
    const struct {
        std::vector<std::string> environment;
        int status;
        std::string said;
    } cases[] = {
        {{"VELKOR_RUNTIME_LIBRARY_PATH=" + file("nowhere.so")}, 2, "cannot load the graphics runtime library"},
        {{"VELKOR_STORAGE_DIR=", "TMPDIR=" + file("shared")}, 2, "no fresh preference folder"},
        {{"VELKOR_STORAGE_DIR=" + file("a file")}, 0, "VELKOR_STORAGE_DIR names " + file("a file")},
    };
    for (const auto& c : cases) {
        // Its standard error only.
        const ProgramRun run = test_support::run_program(
            {"sh", "-c", "exec \"$@\" 2>&1 >/dev/null", "sh", link.string(), "--random", "1", "--frames", "1",
             "--out", file("out")},
            test_support::Streams::Output, c.environment);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(name + ": " + c.said), std::string::npos) << run.output;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with(" ")) {
                EXPECT_EQ(line.rfind(name + ": ", 0), 0u) << run.output;
            }
        }
    }
}

// A count of one is in the singular: a session of one frame.
TEST_F(HeadlessHost, SaysOneInTheSingular) {
    const ProgramRun run = run_host({"--random", "7", "--frames", "1", "--out", file("one")},
                                    {"VELKOR_STORAGE_DIR=" + file("preferences")});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> said = {"random taps, 1 frame (", "render traces: 1 different frame\n"};
#ifndef VELKOR_SANITIZE_BUILD
    // Sanitizer builds' stand-in draws nothing.
    said.insert(said.end(), {"(1 frame drawn", "pictures: 1 screen,"});
#endif
    for (const std::string& words : said) {
        EXPECT_NE(run.output.find(words), std::string::npos) << words << "\n" << run.output;
    }
}

// A session is there for its pictures and sound: with a runtime library
// that neither draws nor records sound, it wrote none of its files and fails.
TEST_F(HeadlessHost, FailsASessionWithNothingToWriteItsFilesWith) {
    const ProgramRun run = run_host(
        {"--random", "7", "--frames", "2", "--out", file("none")},
        {"VELKOR_STORAGE_DIR=" + file("preferences"),
         "VELKOR_RUNTIME_LIBRARY_PATH=" VELKOR_STAND_IN_GRAPHICS_DIR "/no_pictures_or_sound/libvelkor_graphics.so"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("does not draw"), std::string::npos) << run.output;
}

TEST_F(HeadlessHost, RandomTapsRunTheirFrames) {
    const ProgramRun run = run_host({"--random", "7", "--frames", "300", "--out", file("random")},
                                    {"VELKOR_STORAGE_DIR=" + file("preferences")});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("session: random taps, 300 frames"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("dropped items: 0; incomplete frames: 0"), std::string::npos) << run.output;
#ifndef VELKOR_SANITIZE_BUILD
    // Its sound lasts as long as it: 300 ticks of 800 frames.
    EXPECT_NE(run.output.find("sound: 5.00 s (240000 sample frames at 48000 Hz)"), std::string::npos) << run.output;
    EXPECT_EQ(fs::file_size(file("random/session.wav")), 44u + 240000u * 4u);
#endif
}

#ifndef VELKOR_SANITIZE_BUILD

// A host with its fresh preference folder in this test's folder, stopped in
// the ways a user stops one.
class StoppedHost : public HostTestDir {
protected:
    void SetUp() override {
        HostTestDir::SetUp();
        out = file("session");
    }
    // Starts `wrapper`, the host and its arguments, writing into `out`;
    // `environment` adds NAME=value entries, or replaces those set here.
    void launch(const std::vector<std::string>& wrapper, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}) {
        std::vector<std::string> command = wrapper;
        command.push_back(VELKOR_HEADLESS_HOST);
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back("--out");
        command.push_back(out);
        // The fresh preference folder goes to TMPDIR: into this test's folder.
        std::vector<std::string> variables = environment;
        for (const std::string& fallback : {"TMPDIR=" + dir.string(), std::string("VELKOR_STORAGE_DIR=")}) {
            const std::string name = fallback.substr(0, fallback.find('=') + 1);
            const auto names = [&](const std::string& given) { return given.rfind(name, 0) == 0; };
            if (std::none_of(environment.begin(), environment.end(), names)) variables.push_back(fallback);
        }
        host = &hosts.emplace_back(command, test_support::Streams::OutputAndErrors, variables);
    }
    // Starts the host and waits until its write of the file stalls, so that
    // a signal finds it writing.
    void start(const std::vector<std::string>& wrapper = {}, const std::string& stalled = "session.wav",
               std::vector<std::string> environment = {}) {
        environment.push_back("STAND_IN_STALLED_DISK=" + stalled);
        launch(wrapper, {"--random", "9", "--frames", "300"}, environment);
        ASSERT_TRUE(host->read_until("stand-in: writing " + out + "/" + stalled + " stalled"))
            << host->finish().output;
    }

    std::string out;
    std::list<test_support::Program> hosts;  // those still running are killed at the end
    test_support::Program* host = nullptr;  // the one started last
};

// Stopped while it writes a file: the file being written leaves nothing,
// also when SIGKILL stops it (its bytes are in an unnamed file until it is
// complete) and when it is a picture still being encoded, the pictures
// already written stay whole, the run's fresh preference folder goes unless
// nothing could remove it, and the host ends as the signal ends a program,
// also when it was started with SIGPIPE ignored, which changes only how a
// reader that goes away ends it (a shell then gives status 130 for SIGINT).
struct StopCase {
    const char* name;
    int signal;
    const char* stalled;           // the file being written
    bool encoding = false;         // a picture, whose write stalls halfway through its encoding
    bool sigpipe_ignored = false;  // started as by `trap '' PIPE` in a script
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedBy : public StoppedHost, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedBy, WhileWritingAFileLeavesNoPartOfIt) {
    const StopCase& c = GetParam();
    if (c.signal == SIGKILL) {
        const int unnamed = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (unnamed < 0) GTEST_SKIP() << "this file system has no unnamed files: a killed host may leave its .part";
        close(unnamed);
    }
    std::vector<std::string> wrapper;
    if (c.sigpipe_ignored) wrapper = {"sh", "-c", "trap '' PIPE; exec \"$@\"", "sh"};
    ASSERT_NO_FATAL_FAILURE(start(wrapper, c.stalled));
    host->send(c.signal);
    const ProgramRun run = host->finish();
    EXPECT_EQ(run.signal, c.signal) << run.status << "\n" << run.output;
    if (c.signal != SIGKILL) {
        EXPECT_NE(run.output.find(std::string("stopped by ") + strsignal(c.signal) + " at frame "), std::string::npos)
            << run.output;
    }
    EXPECT_EQ(run.output.find("went away"), std::string::npos) << run.output;

    EXPECT_EQ(broken_files(out), std::vector<std::string>{}) << run.output;
    EXPECT_FALSE(fs::exists(out + "/" + c.stalled));
    EXPECT_TRUE(fs::exists(out + "/first_run.png"));
    EXPECT_EQ(preference_folders(), c.signal == SIGKILL ? 1u : 0u);
    if (c.encoding) {
        // A picture goes to its file as it is encoded: halfway through, the
        // rows encoded so far are there, past the signature and header (33
        // bytes), so the stop came while the encoding went on.
        const std::string stalled = out + "/" + c.stalled + " stalled with ";
        const std::size_t at = run.output.find(stalled);
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_GT(std::strtol(run.output.c_str() + at + stalled.size(), nullptr, 10), 33) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBy,
                         ::testing::Values(StopCase{"INT", SIGINT, "session.wav"},
                                           StopCase{"TERM", SIGTERM, "session.wav"},
                                           StopCase{"HUP", SIGHUP, "session.wav"},
                                           StopCase{"KILL", SIGKILL, "session.wav"},
                                           StopCase{"INTWhileEncodingAPicture", SIGINT, "title.png", true},
                                           StopCase{"INTWithSigpipeIgnored", SIGINT, "session.wav", false, true},
                                           StopCase{"TERMWithSigpipeIgnored", SIGTERM, "session.wav", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two stop signals close together, as a closed terminal sends two SIGHUPs:
// the second ends the host at once, by one of the two, and its preference
// folder goes all the same. Paused: both arrive while it is stopped (SIGSTOP)
// and are handled when it goes on, in the order of their numbers, so that the
// second comes before the host acts on the first. Apart: the second comes
// 2 ms after the first, while the host removes a folder full of files.
struct SignalPair {
    const char* name;
    int first, second;
    bool paused;
};

void PrintTo(const SignalPair& c, std::ostream* os) { *os << c.name; }

// Whether the process is stopped: the state in its /proc stat, after its name.
bool is_stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line{std::istreambuf_iterator<char>(stat), {}};
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end, 4, ") T ") == 0;
}

class SecondSignal : public StoppedHost, public ::testing::WithParamInterface<SignalPair> {};

TEST_P(SecondSignal, EndsItAtOnceAndLeavesNoPreferenceFolder) {
    const SignalPair& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    if (c.paused) {
        host->send(SIGSTOP);
        for (int tries = 0; tries < 1000 && !is_stopped(host->pid()); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(is_stopped(host->pid()));
    } else {
        // Files enough that their removal takes longer than the gap.
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind("kippamo-headless-", 0) != 0) continue;
            fs::create_directory(entry.path() / "filler");
            for (int i = 0; i < 3000; ++i) std::ofstream(entry.path() / "filler" / (std::to_string(i) + ".i32")) << i;
        }
    }
    host->send(c.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    host->send(c.second);
    if (c.paused) host->send(SIGCONT);
    ASSERT_TRUE(host->ended_within(std::chrono::milliseconds(500)));
    const ProgramRun run = host->finish();
    EXPECT_TRUE(run.signal == c.first || run.signal == c.second) << strsignal(run.signal) << "\n" << run.output;
    if (c.paused) {
        // By the one handled second, before the host acted on the other.
        EXPECT_EQ(run.signal, std::max(c.first, c.second)) << run.output;
        EXPECT_EQ(run.output.find("stopped by"), std::string::npos) << run.output;
    }
    EXPECT_EQ(preference_folders(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SecondSignal,
                         ::testing::Values(SignalPair{"INTThenINT", SIGINT, SIGINT, false},
                                           SignalPair{"HUPThenHUP", SIGHUP, SIGHUP, false},
                                           SignalPair{"INTThenTERM", SIGINT, SIGTERM, false},
                                           SignalPair{"TERMThenHUP", SIGTERM, SIGHUP, false},
                                           SignalPair{"INTThenTERMWhilePaused", SIGINT, SIGTERM, true},
                                           SignalPair{"HUPThenINTWhilePaused", SIGHUP, SIGINT, true},
                                           SignalPair{"TERMThenHUPWhilePaused", SIGTERM, SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader of its output goes away (| head -2): the host stops as for the
// other signals and ends by SIGPIPE; started with SIGPIPE ignored, the failed
// write (EPIPE) stops it all the same, and it says so and exits 1, as
// command-line tools do, instead of ending by the signal it was told to
// ignore.
struct ReaderGone {
    const char* name;
    std::vector<std::string> wrapper;
    int signal;  // the one that ends it, or 0 when it exits 1
};

void PrintTo(const ReaderGone& c, std::ostream* os) { *os << c.name; }

class ReaderGoneAway : public StoppedHost, public ::testing::WithParamInterface<ReaderGone> {};

TEST_P(ReaderGoneAway, StopsItAndLeavesNothing) {
    const ReaderGone& c = GetParam();
    launch(c.wrapper, {"--random", "4", "--frames", "20000"}, {"HOST_ERRORS=" + file("errors")});
    ASSERT_TRUE(host->read_lines(2)) << host->finish().output;
    host->close_output();
    const ProgramRun run = host->finish();
    EXPECT_EQ(run.signal, c.signal) << run.status;
    if (c.signal == 0) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(contents(file("errors")).find("the reader of its output went away"), std::string::npos);
    }
    EXPECT_EQ(preference_folders(), 0u);
    EXPECT_EQ(broken_files(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pipes, ReaderGoneAway,
                         ::testing::Values(ReaderGone{"SigpipeCaught", {}, SIGPIPE},
                                           // As `trap '' PIPE` in a script; the host's errors go to a file.
                                           ReaderGone{"SigpipeIgnored",
                                                      {"sh", "-c", "trap '' PIPE; exec \"$@\" 2>\"$HOST_ERRORS\"",
                                                       "sh"},
                                                      0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nobody reads its output (a pager that stopped, a full pipe): the host waits
// in write(), and one SIGINT still stops it, dropping what it cannot write.
// It waits in a progress line, where a check for a stop follows at once, or
// in the summary, where none does: the session ended (its WAV is written),
// and the summary's lines name a long output folder, so that they fill the
// pipe where the lines before did not.
struct Unread {
    const char* name;
    const char* frames;  // of the random session
    bool summary;        // it waits in the summary
};

void PrintTo(const Unread& c, std::ostream* os) { *os << c.name; }

class UnreadOutput : public StoppedHost, public ::testing::WithParamInterface<Unread> {};

TEST_P(UnreadOutput, OneSignalStopsIt) {
    const Unread& c = GetParam();
    if (c.summary) {
        std::string name;
        for (int i = 0; i < 9; ++i) name += "a folder with a long name ";
        for (int i = 0; i < 10; ++i) out += "/" + name + std::to_string(i);
    }
    launch({}, {"--random", "4", "--frames", c.frames});
    host->limit_output(4096);
    const std::string wav = out + "/session.wav";
    for (int ms = 0; c.summary && ms < 30000 && !fs::exists(wav); ms += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(host->waits_in_write(std::chrono::seconds(30))) << host->unread_output() << " bytes unread";
    host->send(SIGINT);
    ASSERT_TRUE(host->ended_within(std::chrono::seconds(3)));
    const ProgramRun run = host->finish();
    EXPECT_EQ(run.signal, SIGINT) << run.output;
    EXPECT_EQ(fs::exists(wav), c.summary) << run.output;
    EXPECT_EQ(preference_folders(), 0u);
    EXPECT_EQ(broken_files(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Waits, UnreadOutput,
                         ::testing::Values(Unread{"InAProgressLine", "1000000", false},
                                           Unread{"InTheSummary", "300", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the program with the environment entries (NAME=value) on a terminal
// of its own, its standard output and error, until it prints the text there;
// then sends it the signal and returns all it printed, as the terminal has it
// (each line ended with "\r\n"), once it has ended. A program that has not
// printed the text within a minute is killed.
std::string stopped_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                const std::string& text, int signal) {
    std::vector<std::string> words = {"env"};
    words.insert(words.end(), environment.begin(), environment.end());
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // The stop signals as a program started from a shell has them.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int stop : {SIGINT, SIGTERM, SIGHUP}) std::signal(stop, SIG_DFL);
        execvp(args[0], args.data());
        _exit(127);
    }
    std::string printed;
    if (pid < 0) return printed;
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[4096];
    for (;;) {
        if (!sent && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            sent = true;
        }
        pollfd readable{terminal, POLLIN, 0};
        if (poll(&readable, 1, 100) == 0) continue;
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program and its terminal are gone
        printed.append(buffer, static_cast<std::size_t>(n));
        if (!sent && printed.find(text) != std::string::npos) {
            kill(pid, signal);
            sent = true;
        }
    }
    close(terminal);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return printed;
}

// The line that says the host stopped begins with the name it was called by.
// On a terminal, where its progress line stands unended, it ends that line
// first; in a pipe, where each line is whole, it follows the line before it
// without a blank line between them. The runtime library neither draws nor
// records sound, so the stop comes between two frames.
class StopLine : public StoppedHost, public ::testing::WithParamInterface<bool> {};

TEST_P(StopLine, NamesTheHostAndEndsOnlyTheProgressLineOnATerminal) {
    const bool terminal = GetParam();
    const fs::path link = dir / "my host";
    fs::create_symlink(VELKOR_HEADLESS_HOST, link);
    const std::string name = test_support::called_name(link.string());
    ASSERT_FALSE(name.empty());
    const std::vector<std::string> argv = {link.string(), "--random", "5", "--frames", "100000000", "--out", out};
    const std::vector<std::string> environment = {
        "VELKOR_RUNTIME_LIBRARY_PATH=" VELKOR_STAND_IN_GRAPHICS_DIR "/no_pictures_or_sound/libvelkor_graphics.so",
        "TMPDIR=" + dir.string(), "VELKOR_STORAGE_DIR="};
    // The first progress line, after the line naming the canvas: on a
    // terminal it clears the line it stands on.
    const std::string progress = terminal ? "\033[Kframe " : "\nframe ";
    std::string output;
    if (terminal) {
        output = stopped_on_terminal(argv, environment, progress, SIGINT);
    } else {
        test_support::Program host(argv, test_support::Streams::OutputAndErrors, environment);
        ASSERT_TRUE(host.read_until(progress)) << host.finish().output;
        host.send(SIGINT);
        output = host.finish().output;
    }
    const std::size_t at = output.find(name + ": stopped by Interrupt at frame ");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string before = output.substr(0, at);
    const std::string line_end = terminal ? "\r\n" : "\n";
    ASSERT_TRUE(before.ends_with(line_end)) << output;
    const std::string last_line = before.substr(0, before.size() - line_end.size());
    const std::string line = last_line.substr(last_line.rfind('\n') + 1);
    EXPECT_NE(line.find("frame "), std::string::npos) << "not after a progress line:\n" << output;
}

INSTANTIATE_TEST_SUITE_P(Outputs, StopLine, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Terminal" : "Pipe"); });

// Between file writes the host stops at its next frame: with a runtime
// library that neither draws nor records sound, the session writes no file
// at all.
TEST_F(StoppedHost, StopsAtItsNextFrameBetweenFileWrites) {
    launch({}, {"--random", "5", "--frames", "100000000"},
           {"VELKOR_RUNTIME_LIBRARY_PATH=" VELKOR_STAND_IN_GRAPHICS_DIR "/no_pictures_or_sound/libvelkor_graphics.so"});
    ASSERT_TRUE(host->read_until("canvas ")) << host->finish().output;
    host->send(SIGINT);
    ASSERT_TRUE(host->ended_within(std::chrono::seconds(3)));
    const ProgramRun run = host->finish();
    EXPECT_EQ(run.signal, SIGINT) << run.output;
    EXPECT_NE(run.output.find("stopped by Interrupt at frame "), std::string::npos) << run.output;
}

// A host that could not remove its preference folder (killed) leaves it;
// the next host removes those of hosts that are gone, with all they hold but
// never what a link in them leads to, and never the folder of a host still
// running (here paused), which goes when that host stops.
TEST_F(StoppedHost, ALaterRunRemovesTheFoldersOfHostsThatAreGone) {
    std::vector<test_support::Program*> killed;
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(start());
        killed.push_back(host);
    }
    for (test_support::Program* gone : killed) {
        gone->send(SIGKILL);
        gone->finish();
    }
    ASSERT_EQ(preference_folders(), 3u);
    fs::create_directories(file("outside/folder"));
    std::ofstream(file("outside/folder/file")) << "outside";
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path leftover = entry.path();
        if (leftover.filename().string().rfind("kippamo-headless-", 0) != 0) continue;
        fs::create_directories(leftover / "game" / "a" / "b");
        std::ofstream(leftover / "game" / "a" / "b" / "deep.i32") << 1;
        fs::create_symlink(file("outside/folder/file"), leftover / "game" / "file link");
        fs::create_directory_symlink(file("outside/folder"), leftover / "folder link");
    }
    ASSERT_NO_FATAL_FAILURE(start());
    host->send(SIGSTOP);
    const ProgramRun later = run_host({"--random", "1", "--frames", "30", "--out", file("later")},
                                      {"TMPDIR=" + dir.string(), "VELKOR_STORAGE_DIR="});
    EXPECT_EQ(later.status, 0) << later.output;
    EXPECT_EQ(preference_folders(), 1u);
    host->send(SIGTERM);
    host->send(SIGCONT);
    EXPECT_EQ(host->finish().signal, SIGTERM);
    EXPECT_EQ(preference_folders(), 0u);
    EXPECT_EQ(contents(file("outside/folder/file")), "outside");
}

// Folders in TMPDIR as a host's start finds them, and whether it leaves them:
// only leftovers of hosts that are gone go, which are this user's, whose
// names are as a host gives them, and which a host marked as its own or was
// killed before it could mark (empty, or holding only the mark being made).
// A folder once named in VELKOR_STORAGE_DIR is the user's, also when named
// through a link. A leftover that cannot be emptied keeps its mark, so that a
// later host tries again.
enum Holds : unsigned {
    kUsersFile = 1,   // game/volume.i32
    kMark = 2,        // a host's mark, which nothing holds locked
    kMarkMaking = 4,  // the mark being made, which nothing holds locked
    kTooDeep = 8,     // folders nested deeper than a sweep goes
};

enum class Use {
    kNone,
    kRunning,               // a running host names it in VELKOR_STORAGE_DIR
    kRanBefore,             // a host that ran to its end named it there
    kRanBeforeThroughLink,  // as kRanBefore, through a link to it elsewhere
    kThroughLink,           // TMPDIR holds a link of a host's name to it
};

struct FolderCase {
    const char* name;
    const char* folder;  // in TMPDIR
    unsigned holds;
    Use use;
    bool other_user;  // it and all in it are another user's, in a sticky TMPDIR
    bool kept;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderInTmpdir : public StoppedHost, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderInTmpdir, GoesOnlyAsALeftoverOfAHostThatIsGone) {
    const FolderCase& c = GetParam();
    if (c.other_user && geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const fs::path named = dir / c.folder;
    const fs::path folder = c.use == Use::kThroughLink ? dir / "elsewhere" : named;
    const fs::path value = folder / "game" / "volume.i32";
    fs::create_directories(folder);
    if (c.holds & kUsersFile) {
        fs::create_directories(value.parent_path());
        std::ofstream(value) << 5;
    }
    if (c.holds & kMark) std::ofstream(folder / headless::kHostMark).flush();
    if (c.holds & kMarkMaking) std::ofstream(folder / headless::kHostMarkMaking).flush();
    if (c.holds & kTooDeep) fs::create_directories(folder / "1/2/3/4/5/6/7/8/9");
    if (c.use == Use::kThroughLink) fs::create_directory_symlink(folder, named);
    if (c.other_user) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
        }
        ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
        fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
    }
    const std::vector<std::string> plain = {"TMPDIR=" + dir.string(), "VELKOR_STORAGE_DIR="};
    const fs::path given = c.use == Use::kRanBeforeThroughLink ? dir / "preferences link" : folder;
    if (c.use == Use::kRanBeforeThroughLink) fs::create_directory_symlink(folder, given);
    const std::vector<std::string> naming = {"TMPDIR=" + dir.string(), "VELKOR_STORAGE_DIR=" + given.string()};
    if (c.use == Use::kRunning) {
        ASSERT_NO_FATAL_FAILURE(start({}, "session.wav", {naming[1]}));
    }
    if (c.use == Use::kRanBefore || c.use == Use::kRanBeforeThroughLink) {
        const ProgramRun before = run_host({"--random", "1", "--frames", "30", "--out", file("before")}, naming);
        ASSERT_EQ(before.status, 0) << before.output;
    }
    // Twice: a folder that the first run leaves, the next leaves too.
    for (const char* run : {"later", "later again"}) {
        const ProgramRun later = run_host({"--random", "1", "--frames", "30", "--out", file(run)}, plain);
        EXPECT_EQ(later.status, 0) << later.output;
    }
    EXPECT_EQ(fs::exists(folder), c.kept);
    if (c.holds & kUsersFile) {
        EXPECT_EQ(fs::exists(value), c.kept);
    }
    if (c.kept && c.use == Use::kNone && (c.holds & kMark)) {
        EXPECT_TRUE(fs::exists(folder / headless::kHostMark)) << "a leftover lost its mark";
    }
    if (c.use == Use::kRunning) {
        host->send(SIGTERM);
        EXPECT_EQ(host->finish().signal, SIGTERM);
        EXPECT_TRUE(fs::exists(value)) << "the host removed a folder it did not make";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderInTmpdir,
    ::testing::Values(
        FolderCase{"UsersFolderInUse", "kippamo-headless-keepme", kUsersFile, Use::kRunning, false, true},
        FolderCase{"LeftoverInUseAgain", "kippamo-headless-reused", kUsersFile | kMark, Use::kRunning, false, true},
        FolderCase{"LeftoverUsedBefore", "kippamo-headless-reused", kUsersFile | kMark, Use::kRanBefore, false, true},
        FolderCase{"LeftoverUsedBeforeThroughALink", "kippamo-headless-reused", kUsersFile | kMark,
                   Use::kRanBeforeThroughLink, false, true},
        FolderCase{"UsersOwnFolder", "kippamo-headless-backup", kUsersFile, Use::kNone, false, true},
        FolderCase{"UsersFileBesideAMarkBeingMade", "kippamo-headless-cccccc", kUsersFile | kMarkMaking,
                   Use::kNone, false, true},
        FolderCase{"OtherUsersLeftover", "kippamo-headless-theirs", kUsersFile | kMark, Use::kNone, true, true},
        FolderCase{"OtherUsersEmptyFolder", "kippamo-headless-theirs", 0, Use::kNone, true, true},
        FolderCase{"LeftoverWithALongerName", "kippamo-headless-abcdefg", kUsersFile | kMark, Use::kNone, false,
                   true},
        FolderCase{"LeftoverWithAnotherNameOfThatLength", "kippamo-headless_backup", kUsersFile | kMark, Use::kNone,
                   false, true},
        FolderCase{"LinkToALeftover", "kippamo-headless-linked", kUsersFile | kMark, Use::kThroughLink, false, true},
        FolderCase{"LeftoverTooDeepToEmpty", "kippamo-headless-deeper", kMark | kTooDeep, Use::kNone,
                   false, true},
        FolderCase{"LeftoverOfAHostThatIsGone", "kippamo-headless-gone01", kUsersFile | kMark, Use::kNone, false,
                   false},
        FolderCase{"EmptyFolderOfAHostKilledBeforeMarkingIt", "kippamo-headless-aaaaaa", 0, Use::kNone, false,
                   false},
        FolderCase{"MarkBeingMadeOfAHostKilledThen", "kippamo-headless-bbbbbb", kMarkMaking, Use::kNone, false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines of the text that hold the words.
std::vector<std::string> lines_holding(const std::string& text, const std::string& words) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(words) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// A path named in VELKOR_STORAGE_DIR that the host cannot make the user's own
// is said in one line, naming it, before the session plays: a file, where no
// preferences can be kept, and the folder of a host still running, which
// removes it when it ends. A folder not there yet, also where a link of the
// user's leads (the host makes it), and a leftover named through a link are
// the user's, and nothing is said.
TEST_F(StoppedHost, SaysWhenANamedFolderCannotBeMadeTheUsers) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::string running;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("kippamo-headless-", 0) == 0) running = entry.path();
    }
    ASSERT_FALSE(running.empty());
    std::ofstream(file("a file")) << "not a folder\n";
    fs::create_symlink(file("nowhere"), file("dangling"));
    fs::create_directory(file("kippamo-headless-reused"));
    std::ofstream(file("kippamo-headless-reused/") + headless::kHostMark).flush();
    fs::create_directory_symlink(file("kippamo-headless-reused"), file("reused link"));
    const struct {
        std::string named;
        std::string said;  // empty when nothing is
    } cases[] = {
        {file("a file"), "where no preferences are kept: " + file("a file") + " is not a folder"},
        {file("dangling"), ""},
        {running, "which cannot be made the user's own: a host still running made it, and removes it when it ends"},
        {file("not yet"), ""},
        {file("reused link"), ""},
    };
    for (const auto& c : cases) {
        const ProgramRun run =
            run_host({"--random", "1", "--frames", "30", "--out", file("later")}, {"VELKOR_STORAGE_DIR=" + c.named});
        EXPECT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> said =
            lines_holding(run.output.substr(0, run.output.find("\ncanvas ")), "VELKOR_STORAGE_DIR");
        if (c.said.empty()) {
            EXPECT_EQ(said, std::vector<std::string>{}) << c.named;
            continue;
        }
        ASSERT_EQ(said.size(), 1u) << c.named << "\n" << run.output;
        EXPECT_NE(said[0].find(c.named + ", " + c.said), std::string::npos) << said[0];
    }
    host->send(SIGTERM);
    EXPECT_EQ(host->finish().signal, SIGTERM);
}

// A TMPDIR as a host finds it, and another user (uid 65534) who, once the
// host made its folder there, swaps that folder for a link to one of their
// own, where the game's preferences would then go. A TMPDIR that another
// user owns, or that others may write in (by its mode, its group's bits or
// an ACL) without the sticky bit, is refused before anything is made, in one
// line that names it and says what to use instead. In the others the swap
// fails, and the host's folder, with the game's files, goes when it ends.
// Writable by this user's private group (of which no other account is a
// member) counts as this user's own.
constexpr uid_t kOtherUser = 65534;

struct TmpdirCase {
    const char* name;
    mode_t mode;
    bool their_folder;  // the other user owns it
    bool their_group;   // its group is the other user's, else this user's own
    bool their_acl;     // an ACL entry lets the other user write
    bool refused;
};

void PrintTo(const TmpdirCase& c, std::ostream* os) { *os << c.name; }

using test_support::group_of_this_user_alone;

// Lets the user write in the folder through an ACL entry of its own; false
// where the file system keeps no ACLs.
bool grant_through_acl(const fs::path& folder, uid_t user) {
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    constexpr std::uint32_t kNoId = 0xffffffff;
    // The kernel's form of an access ACL: a version, then entries by tag.
    const struct {
        std::uint32_t version = 2;
        Entry entries[5];
    } acl{2, {{0x01, 7, kNoId}, {0x02, 7, user}, {0x04, 0, kNoId}, {0x10, 7, kNoId}, {0x20, 0, kNoId}}};
    return setxattr(folder.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}

// As the other user, in a child process, swaps the folder in `temp` named as
// a host names its own for a link to `theirs`; true when that user could.
bool swap_as_other_user(const fs::path& temp, const fs::path& theirs) {
    std::string name;
    for (const auto& entry : fs::directory_iterator(temp)) {
        if (entry.path().filename().string().rfind("kippamo-headless-", 0) == 0) name = entry.path().filename();
    }
    if (name.empty()) return false;
    return test_support::as_another_user(temp, [&name, &theirs](int folder) {
        return renameat(folder, name.c_str(), folder, "moved by another user") == 0 &&
               symlinkat(theirs.c_str(), folder, name.c_str()) == 0;
    });
}

class SharedTmpdir : public StoppedHost, public ::testing::WithParamInterface<TmpdirCase> {};

TEST_P(SharedTmpdir, IsRefusedWhereAnotherUserCouldSwapTheFolder) {
    const TmpdirCase& c = GetParam();
    const bool root = geteuid() == 0;
    if (!root && (c.their_folder || c.their_group || c.their_acl)) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    const fs::path temp = dir / "shared tmp";
    const fs::path theirs = dir / "their folder";
    fs::create_directory(temp);
    fs::create_directory(theirs);
    ASSERT_EQ(chown(temp.c_str(), c.their_folder ? kOtherUser : -1, c.their_group ? kOtherUser : -1), 0);
    ASSERT_EQ(chmod(temp.c_str(), c.mode), 0);
    if (c.their_acl && !grant_through_acl(temp, kOtherUser)) GTEST_SKIP() << "this file system keeps no ACLs";
    if (!c.their_group && (c.mode & (S_IWGRP | S_IWOTH)) == S_IWGRP && !group_of_this_user_alone()) {
        GTEST_SKIP() << "this user's group has other members";
    }
    // The scripted session, which saves the tutorial's status once done.
    launch({}, {}, {"TMPDIR=" + temp.string()});
    // Two users are needed for the swap: this one as root, and the other.
    const bool swapped = root && host->read_until("\ncanvas ") && swap_as_other_user(temp, theirs);
    const ProgramRun run = host->finish();
    EXPECT_FALSE(swapped) << "another user swapped the host's folder";
    EXPECT_TRUE(fs::is_empty(theirs)) << "the game wrote in another user's folder";
    EXPECT_TRUE(fs::is_empty(temp)) << "the host's folder was left behind";
    if (!c.refused) {
        EXPECT_EQ(run.status, 0) << run.output;
        if (!root) GTEST_SKIP() << "the host ran, but no other user tried the swap: that needs root";
        return;
    }
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_FALSE(fs::exists(out)) << "a refused run made its output folder";
    const std::vector<std::string> said =
        lines_holding(run.output, test_support::called_name(VELKOR_HEADLESS_HOST) + ":");
    ASSERT_EQ(said.size(), 1u) << run.output;
    const std::string named[] = {temp.string(), "TMPDIR=$HOME/tmp", "VELKOR_STORAGE_DIR"};
    for (const std::string& words : named) {
        EXPECT_NE(said[0].find(words), std::string::npos) << words << "\n" << said[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tmpdirs, SharedTmpdir,
    ::testing::Values(TmpdirCase{"Private", 0700, false, false, false, false},
                      TmpdirCase{"WritableByThisUsersPrivateGroup", 0770, false, false, false, false},
                      TmpdirCase{"SharedAndSticky", 01777, false, false, false, false},
                      TmpdirCase{"SharedWithTheirGroupAndSticky", 01770, false, true, false, false},
                      TmpdirCase{"SharedWithoutTheStickyBit", 0777, false, false, false, true},
                      TmpdirCase{"WritableByTheirGroup", 0770, false, true, false, true},
                      TmpdirCase{"WritableThroughAnAcl", 0700, false, false, true, true},
                      TmpdirCase{"Theirs", 0755, true, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The set of signals that a line of the process's status gives ("SigIgn:",
// "SigCgt:"), one bit each from bit 0 for signal 1.
std::uint64_t signal_set(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + field.size(), nullptr, 16);
    }
    return 0;
}

// Started through nohup, the host keeps ignoring SIGHUP while it catches the
// other stop signals: the SIGHUP is dropped and the SIGTERM stops it.
TEST_F(StoppedHost, KeepsIgnoringWhatItWasStartedToIgnore) {
    ASSERT_NO_FATAL_FAILURE(start({"nohup"}));
    const auto bit = [](int signal) { return std::uint64_t{1} << (signal - 1); };
    EXPECT_NE(signal_set(host->pid(), "SigIgn:") & bit(SIGHUP), 0u);
    EXPECT_NE(signal_set(host->pid(), "SigCgt:") & bit(SIGTERM), 0u);
    host->send(SIGHUP);
    host->send(SIGTERM);
    const ProgramRun run = host->finish();
    EXPECT_EQ(run.signal, SIGTERM) << run.output;
}

// The number that follows the label in the text (after blanks); -1 when the
// label is missing.
long number_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
};

Picture read_png(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) == 0) return Picture{};
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

TEST_F(HeadlessHost, ScriptedSessionReachesEveryScreenAndLeavesItsPicturesAndSound) {
    const std::string out = file("session");
    const ProgramRun run = run_host({"--out", out}, {"VELKOR_STORAGE_DIR=" + file("preferences")});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("screens reached: 11 (11 of the 11 aimed for)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("dropped items: 0; incomplete frames: 0"), std::string::npos) << run.output;
    for (const char* screen : {"first_run", "tutorial", "title", "level_1", "level_2", "level_3", "level_4",
                               "celebration", "settings", "help", "gate"}) {
        EXPECT_TRUE(fs::exists(out + "/" + screen + ".png")) << screen;
    }

    const Picture level = read_png(out + "/level_1.png");
    ASSERT_EQ(level.width, 900);
    ASSERT_EQ(level.height, 2000);
    const Picture title = read_png(out + "/title.png");
    ASSERT_EQ(title.width, 900);
    const struct {
        const Picture& picture;
        int x, y;
        std::uint32_t rgba;
    } pixels[] = {
        {level, 0, 0, 0xFFF8EAFF},  // the clear colour (1, 0.972, 0.918) at the corners
        {level, 899, 1999, 0xFFF8EAFF},
        {level, 650, 60, 0xFFFFFFFF},  // the white header panel, right of its text
        {title, 700, 530, 0xFFFFFFFF},  // the white panel of level 1's row
    };
    for (const auto& p : pixels) EXPECT_EQ(p.picture.at(p.x, p.y), p.rgba) << p.x << "," << p.y;
    // "CHOOSE A LEVEL" puts ink in its line.
    int ink = 0;
    for (int x = 100; x < 800; ++x) ink += title.at(x, 340) != 0xFFF8EAFF;
    EXPECT_GT(ink, 20);

    // The gate's dim layer (0.05, 0.07, 0.09) at alpha 0.86 over the clear colour.
    const Picture gate = read_png(out + "/gate.png");
    ASSERT_EQ(gate.width, 900);
    const std::uint32_t dim = gate.at(5, 5);
    const int expected[] = {47, 50, 53};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(static_cast<int>((dim >> (24 - 8 * k)) & 0xFF), expected[k], 2) << k;

    // The sound lasts as long as the session: 800 frames of 48 kHz stereo per
    // tick, as the summary says. The round-complete tone starts at the frame
    // the celebration began: a step up of its full amplitude of 0.08 there,
    // and a step down of twice that after the first half of its 92-frame
    // period, on both channels. (The round's goal prompt may still be
    // speaking under it: a voice changes far less from one frame to the
    // next.)
    const long frames = number_after(run.output, "session: scripted, ");
    const long celebration = number_after(run.output, "celebration  from frame");
    ASSERT_GT(frames, 0) << run.output;
    ASSERT_GT(celebration, 0) << run.output;
    const std::size_t sound_frames = static_cast<std::size_t>(frames) * 800;
    EXPECT_NE(run.output.find("(" + std::to_string(sound_frames) + " sample frames at 48000 Hz)"), std::string::npos)
        << run.output;
    std::ifstream wav(out + "/session.wav", std::ios::binary);
    std::vector<char> bytes(44 + sound_frames * 4);
    ASSERT_EQ(fs::file_size(out + "/session.wav"), bytes.size());
    wav.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto word = [&](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        return value;
    };
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    EXPECT_EQ(word(22, 2), 2u);  // channels
    EXPECT_EQ(word(24, 4), 48000u);
    EXPECT_EQ(word(40, 4), sound_frames * 4);
    const auto sample = [&](std::size_t frame, int channel) {
        return static_cast<std::int16_t>(word(44 + frame * 4 + static_cast<std::size_t>(channel) * 2, 2));
    };
    const std::size_t tone = static_cast<std::size_t>(celebration) * 800;
    const auto step = [&](std::size_t frame, int channel) { return sample(frame, channel) - sample(frame - 1, channel); };
    for (int channel : {0, 1}) {
        EXPECT_NEAR(step(tone, channel), 2621, 400) << channel;
        EXPECT_NEAR(step(tone - 1, channel), 0, 400) << channel;
        EXPECT_NEAR(step(tone + 1, channel), 0, 400) << channel;
        EXPECT_NEAR(step(tone + 46, channel), -5242, 800) << channel;
    }

    // The tutorial's first instruction speaks from the frame the game played
    // it: the one after START TUTORIAL took effect (the tutorial's first),
    // since the stand-in answers the first poll of each asset task "loading".
    // The recording, decoded and brought to 48 kHz, matches the WAV there and
    // not a frame earlier or later. The summary counts the prompts spoken.
    EXPECT_NE(run.output.find("voice prompts spoken: "), std::string::npos) << run.output;
    EXPECT_GT(number_after(run.output, "voice prompts spoken: "), 15) << run.output;
    const long tutorial = number_after(run.output, "tutorial     from frame");
    ASSERT_GT(tutorial, 0) << run.output;
    std::ifstream mp3(std::string(VELKOR_ASSET_ROOT) + "/assets/audio/tutorial-look-at-card.mp3", std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(mp3), {}};
    const library_sound::Decoded decoded = library_sound::decode_sound(file.data(), file.size());
    ASSERT_TRUE(decoded.sound) << decoded.error;
    const library_sound::SoundData& spoken = *decoded.sound;
    std::vector<float> in(spoken.samples.begin(), spoken.samples.end());
    std::vector<float> voice(spoken.frames() * 48000 / static_cast<std::size_t>(spoken.rate));
    std::size_t made = 0;
    ASSERT_EQ(soxr_oneshot(spoken.rate, 48000, 1, in.data(), spoken.frames(), nullptr, voice.data(), voice.size(),
                           &made, nullptr, nullptr, nullptr),
              nullptr);
    voice.resize(std::min<std::size_t>(made, 48000));  // its first second
    const auto correlation = [&](long at) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < voice.size(); ++i) {
            const double v = sample(static_cast<std::size_t>(at) + i, 0);
            xy += v * voice[i];
            xx += v * v;
            yy += static_cast<double>(voice[i]) * voice[i];
        }
        return xx > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    const long at = (tutorial + 1) * 800;
    EXPECT_GT(correlation(at), 0.98);
    EXPECT_LT(correlation(at - 800), 0.5) << "it matches a frame early as well";
    EXPECT_LT(correlation(at + 800), 0.5) << "it matches a frame late as well";
}

#endif

}  // namespace
