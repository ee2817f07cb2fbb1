// Which graphics runtime library a copy of the host in a shared folder loads:
// its own build's library only where no other user could have replaced it,
// never a library another user put beside it, and a refusal that says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless/host_test_dir.hpp"
#include "support/run_program.hpp"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kAnotherUser = 65534;

struct Row {
    const char* name;
    fs::perms shared_mode;       // of the folder the host is copied into
    bool own_library;            // the build's stand-in is copied beside the host
    bool planted;                // another user's velkor_graphics.so lies beside the host
    int status;
    std::vector<std::string> says;  // with <shared> for the shared folder's path
    bool cut_short = false;         // the build's library is cut short, as a build writing it leaves it
    std::vector<std::string> never_says = {};
    const char* variant = "full";  // the stand-in build copied as the build's library
};

const Row kRows[] = {
    {"OwnLibraryUnderANonStickySharedFolder", fs::perms::all, true, false, 2,
     {"passed over the build's graphics runtime library", "<shared> is writable by others"}},
    {"OwnLibraryUnderAStickySharedFolder", fs::perms::all | fs::perms::sticky_bit, true, false, 0,
     {"runtime library: <shared>/stand_in_graphics/full/libvelkor_graphics.so"}},
    {"AnotherUsersLibraryBesideTheProgram", fs::perms::all | fs::perms::sticky_bit, true, true, 0,
     {"runtime library: <shared>/stand_in_graphics/full/libvelkor_graphics.so"}},
    {"OnlyAnotherUsersLibraryBesideTheProgram", fs::perms::all | fs::perms::sticky_bit, false, true, 2,
     {"<shared>/velkor_graphics.so  (passed over: <shared>/velkor_graphics.so is another user's: uid 65534)",
      "passed over the velkor_graphics runtime library <shared>/velkor_graphics.so"}},
    // Cut short, as a build writing it leaves it: refused by name before the
    // loader could crash on it, and the line never names the descriptor path
    // the host would have named it by itself.
    {"OwnLibraryCutShort", fs::perms(0755), true, false, 2,
     {"cannot load the build's graphics runtime library: <shared>/stand_in_graphics/full/libvelkor_graphics.so is "
      "truncated: 4096 bytes"},
     true, {"/proc/self/fd", "VELKOR_RUNTIME_LIBRARY_PATH is"}},
    // Of another build: the advice names the build's library too.
    {"OwnLibraryOfAnotherBuild", fs::perms(0755), true, false, 2,
     {"cannot load the graphics runtime library: toolchain build fingerprint mismatch",
      "but <shared>/stand_in_graphics/full/libvelkor_graphics.so is '0000",
      "\n    <shared>/stand_in_graphics/full/libvelkor_graphics.so\n",
      "the build's library <shared>/stand_in_graphics/full/libvelkor_graphics.so did not load; build it again"},
     false, {"/proc/self/fd", "VELKOR_RUNTIME_LIBRARY_PATH is"}, "other_fingerprint"},
    // Only a file that is there is said to be passed over, not each place
    // under the shared folder where the search looked and found nothing.
    {"AnotherUsersLibraryBesideTheProgramInANonStickySharedFolder", fs::perms::all, false, true, 2,
     {"passed over the velkor_graphics runtime library <shared>/velkor_graphics.so: <shared> is writable by others",
      "<shared>/runtime/build/bin/Debug/velkor_graphics.so  (no such file)"}},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class HostCopy : public HostTestDir, public ::testing::WithParamInterface<Row> {};

std::string filled(std::string text, const std::string& shared) {
    const std::string mark = "<shared>";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + shared.size())) {
        text.replace(at, mark.size(), shared);
    }
    return text;
}

TEST_P(HostCopy, LoadsOnlyALibraryNoOtherUserCouldHavePlanted) {
    const Row& row = GetParam();
    if (row.planted && geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    const fs::path host = VELKOR_HEADLESS_HOST;
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    for (const char* file : {"kippamo_headless", "libkippamo_headless_core.so"}) {
        fs::copy_file(host.parent_path() / file, shared / file);
    }
    if (row.own_library) {
        fs::create_directories(shared / "stand_in_graphics/full");
        fs::permissions(shared / "stand_in_graphics", fs::perms(0755));
        fs::permissions(shared / "stand_in_graphics/full", fs::perms(0755));
        fs::copy_file(fs::path(VELKOR_STAND_IN_GRAPHICS_DIR) / row.variant / "libvelkor_graphics.so",
                      shared / "stand_in_graphics/full/libvelkor_graphics.so");
        if (row.cut_short) {
            const fs::path library = shared / "stand_in_graphics/full/libvelkor_graphics.so";
            fs::resize_file(library, 4096);
        }
    }
    if (row.planted) {
        fs::copy_file(VELKOR_STAND_IN_GRAPHICS_DIR "/full/libvelkor_graphics.so", shared / "velkor_graphics.so");
        ASSERT_EQ(chown((shared / "velkor_graphics.so").c_str(), kAnotherUser, kAnotherUser), 0);
    }
    fs::permissions(shared, row.shared_mode);

    const test_support::ProgramRun run = test_support::run_program(
        {(shared / "kippamo_headless").string(), "--module", host.parent_path() / "libkippamo_fenzo.so", "--assets",
         host.parent_path() / "asset_root", "--random",
         "1", "--frames", "2", "--out", file("out")},
        test_support::Streams::OutputAndErrors);
    EXPECT_EQ(run.status, row.status) << run.output;
    for (const std::string& says : row.says) {
        EXPECT_NE(run.output.find(filled(says, shared.string())), std::string::npos)
            << filled(says, shared.string()) << "\n" << run.output;
    }
    for (const std::string& never : row.never_says) {
        EXPECT_EQ(run.output.find(never), std::string::npos) << never << "\n" << run.output;
    }
    fs::permissions(shared, fs::perms(0755));
}

INSTANTIATE_TEST_SUITE_P(Rows, HostCopy, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
