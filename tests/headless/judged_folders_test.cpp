// The headless host's preference and output folders are judged as the library
// search judges a library's: another user (uid 65534, in a child process)
// prepares a folder the host would use, and the host keeps nothing there and
// writes nothing there; folders of the user's own, made by the host, even in
// a shared sticky folder and under a umask that lets the group write, are
// used as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "headless/host_test_dir.hpp"
#include "support/another_user.hpp"
#include "support/called_name.hpp"
#include "support/run_program.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;

using test_support::as_another_user;

bool empty_folder(const fs::path& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

// In `shared`, a folder anyone may write in (sticky): what the other user
// makes there, the host's arguments and environment, and what it says.
struct Attack {
    const char* name;
    std::function<bool(int shared)> theirs;  // as the other user
    std::vector<std::string> arguments;      // "<shared>" stands for the shared folder
    std::vector<std::string> environment;
    const char* said;  // after the host's name; "<shared>" as above
    int status;
    std::vector<std::string> left_empty;  // their folders, in <shared>
};

void PrintTo(const Attack& attack, std::ostream* os) { *os << attack.name; }

std::string filled(std::string text, const std::string& shared) {
    for (std::size_t at = text.find("<shared>"); at != std::string::npos; at = text.find("<shared>", at)) {
        text.replace(at, 8, shared);
    }
    return text;
}

class JudgedFolders : public HostTestDir, public ::testing::WithParamInterface<Attack> {
protected:
    void SetUp() override {
        HostTestDir::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
        shared = dir / "shared";
        // A folder of this user's that lets anyone in, as a shared one does.
        for (const fs::path& folder : {shared, shared / "mine"}) {
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
        }
    }
    fs::path shared;
};

TEST_P(JudgedFolders, KeepNothingWhereAnotherUserChose) {
    const Attack& attack = GetParam();
    ASSERT_TRUE(as_another_user(shared, attack.theirs)) << "the other user could not prepare the folder";
    std::vector<std::string> arguments = {VELKOR_HEADLESS_HOST};
    for (const std::string& argument : attack.arguments) arguments.push_back(filled(argument, shared.string()));
    std::vector<std::string> environment = {"TMPDIR=" + dir.string()};
    for (const std::string& entry : attack.environment) environment.push_back(filled(entry, shared.string()));
    const ProgramRun run = test_support::run_program(arguments, test_support::Streams::OutputAndErrors, environment);
    EXPECT_EQ(run.status, attack.status) << run.output;
    const std::string said = test_support::called_name(VELKOR_HEADLESS_HOST) + ": " + filled(attack.said, shared);
    EXPECT_NE(run.output.find(said + "\n"), std::string::npos) << said << "\n" << run.output;
    for (const std::string& folder : attack.left_empty) {
        EXPECT_TRUE(empty_folder(shared / folder)) << "the host wrote in " << folder << "\n" << run.output;
    }
}

bool make_folder(int shared, const char* name) { return mkdirat(shared, name, 0777) == 0; }

// The output folder is refused before anything plays.
INSTANTIATE_TEST_SUITE_P(
    OutputFolders, JudgedFolders,
    ::testing::Values(
        Attack{"AnotherUserMadeItFirst",
               [](int shared) { return make_folder(shared, "session"); },
               {"--out", "<shared>/session"},
               {},
               "cannot write in the output folder <shared>/session: <shared>/session is another user's: uid 65534",
               2,
               {"session"}},
        Attack{"OthersMayWriteIn",
               [](int) { return true; },
               {"--out", "<shared>"},
               {},
               "cannot write in the output folder <shared>: <shared> is writable by others",
               2,
               {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The scripted session plays without keeping preferences; the sanitizer
// builds' stand-in draws nothing, so there it writes no files and fails.
#ifndef VELKOR_SANITIZE_BUILD
INSTANTIATE_TEST_SUITE_P(
    PreferenceFolders, JudgedFolders,
    ::testing::Values(
        Attack{"AnotherUserMadeItFirst",
               [](int shared) { return make_folder(shared, "prefs"); },
               {"--out", "<shared>/../out"},
               {"VELKOR_STORAGE_DIR=<shared>/prefs"},
               "VELKOR_STORAGE_DIR names <shared>/prefs, where no preferences are kept: <shared>/prefs is another "
               "user's: uid 65534",
               0,
               {"prefs"}},
        Attack{"ItsGameFolderIsTheirLink",
               [](int shared) {
                   const int mine = openat(shared, "mine", O_PATH | O_DIRECTORY);
                   return make_folder(shared, "elsewhere") && symlinkat("../elsewhere", mine, "kippamo_fenzo") == 0;
               },
               {"--out", "<shared>/../out"},
               {"VELKOR_STORAGE_DIR=<shared>/mine"},
               "VELKOR_STORAGE_DIR names <shared>/mine, where no preferences are kept: <shared>/mine/kippamo_fenzo "
               "is a link of another user's: uid 65534",
               0,
               {"elsewhere"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A TMPDIR of the user's own, but in a folder that others may write in
// without the sticky bit: they could swap TMPDIR itself. The host refuses it
// in one line before it makes its preference folder there.
TEST_F(HostTestDir, RefusesATmpdirInAFolderOthersMayWriteIn) {
    const fs::path shared = dir / "shared";
    fs::create_directories(shared / "tmp");
    fs::permissions(shared, fs::perms::all);
    const ProgramRun run =
        test_support::run_program({VELKOR_HEADLESS_HOST, "--random", "1", "--frames", "30", "--out", file("out")},
                                  test_support::Streams::OutputAndErrors,
                                  {"TMPDIR=" + (shared / "tmp").string(), "VELKOR_STORAGE_DIR="});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("TMPDIR " + (shared / "tmp").string() + " lies where other users could swap it: " +
                              shared.string() + " is writable by others"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_empty(shared / "tmp")) << "the host made its folder there";
}

// The user's own folders, made by the host in the shared sticky folder (as in
// a checkout under /tmp), and under umask 002 too: the session plays and
// keeps its files, its preferences where VELKOR_STORAGE_DIR names them.
class OwnFolders : public HostTestDir, public ::testing::WithParamInterface<mode_t> {};

TEST_P(OwnFolders, AreUsedAsBefore) {
    const mode_t mask = GetParam();
    if ((mask & S_IWGRP) == 0 && !test_support::group_of_this_user_alone()) GTEST_SKIP() << "this user's group has other members";
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const mode_t before = umask(mask);
    const ProgramRun run = test_support::run_program(
        {VELKOR_HEADLESS_HOST, "--out", (shared / "checkout/build/session").string()},
        test_support::Streams::OutputAndErrors, {"VELKOR_STORAGE_DIR=" + (shared / "prefs").string()});
    umask(before);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_regular_file(shared / "checkout/build/session/level_4.png")) << run.output;
    EXPECT_TRUE(fs::is_regular_file(shared / "prefs/kippamo_fenzo/tutorial_status.i32")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Umasks, OwnFolders, ::testing::Values(022, 002),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Umask%03o", static_cast<unsigned>(info.param));
                             return std::string(name);
                         });

#endif

}  // namespace
