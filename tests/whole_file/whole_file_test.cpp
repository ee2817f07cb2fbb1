// The stand-in's file writer, linked into this program: a file is complete or
// absent at every moment, a cancelled write leaves nothing, and the writer
// removes only files that it made. This program stands in for two parts of
// the system below the writer: open() can refuse unnamed files, as some file
// systems do, and getrandom() can be given its results.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/stand_in_graphics/whole_file.hpp"

namespace {

bool refuse_unnamed_files = false;
// Results for the next getrandom() calls: a value, or -1 to fail with ENOSYS.
std::deque<std::int64_t> random_results;

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || unnamed) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (refuse_unnamed_files && unnamed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (random_results.empty()) return syscall(SYS_getrandom, buffer, length, flags);
    const std::int64_t result = random_results.front();
    random_results.pop_front();
    if (result < 0) {
        errno = ENOSYS;
        return -1;
    }
    const auto value = static_cast<std::uint64_t>(result);
    std::memcpy(buffer, &value, std::min(length, sizeof value));
    return static_cast<ssize_t>(std::min(length, sizeof value));
}

namespace {

namespace fs = std::filesystem;
using stand_in_render::WholeFile;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test runs on a file system with unnamed files and on one without.
class WholeFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "whole file XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        refuse_unnamed_files = !GetParam();
    }
    void TearDown() override {
        refuse_unnamed_files = false;
        random_results.clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path dir;
};

TEST_P(WholeFileTest, TheFileAppearsWholeOnlyOnCommit) {
    const fs::path path = dir / "picture.png";
    put(path, "earlier");
    {
        WholeFile file(path.string());
        ASSERT_TRUE(file.write("new ", 4));
        ASSERT_TRUE(file.write("bytes", 5));
        EXPECT_EQ(contents(path), "earlier");
        // Killed now, a process leaves nothing but the earlier file behind
        // where the file system has unnamed files, else the temporary file.
        EXPECT_EQ(names_in(dir).size(), GetParam() ? 1u : 2u);
        ASSERT_TRUE(file.commit()) << std::strerror(file.error());
    }
    EXPECT_EQ(contents(path), "new bytes");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"picture.png"});
}

TEST_P(WholeFileTest, ACancelledWriteLeavesNothingAndLaterWritesGoOn) {
    const fs::path path = dir / "session.wav";
    put(path, "earlier");
    {
        WholeFile file(path.string());
        ASSERT_TRUE(file.write("half", 4));
        stand_in_render::cancel_writes();
        EXPECT_FALSE(file.write("rest", 4));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.error(), ECANCELED);
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"session.wav"});
    EXPECT_EQ(contents(path), "earlier");

    WholeFile later(path.string());
    ASSERT_TRUE(later.write("later", 5));
    ASSERT_TRUE(later.commit());
    EXPECT_EQ(contents(path), "later");
}

TEST_P(WholeFileTest, AFailedWriteRemovesOnlyTheFileItMade) {
    // Another writer's temporary file holds the name this writer draws
    // first; then no more random names can be had.
    const fs::path path = dir / "title.png";
    const std::uint64_t taken = 0x0123456789abcdef;
    char other[64];
    std::snprintf(other, sizeof other, "title.png.%016" PRIx64 ".part", taken);
    put(dir / other, "another writer's");
    random_results = {static_cast<std::int64_t>(taken), -1};
    {
        WholeFile file(path.string());
        if (file.ok()) {
            // Unnamed at first: the name is drawn when it is committed.
            file.write("bytes", 5);
            EXPECT_FALSE(file.commit());
        }
        EXPECT_EQ(file.error(), ENOSYS);
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{other});
    EXPECT_EQ(contents(dir / other), "another writer's");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WholeFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "UnnamedFiles" : "NamedOnly"; });

}  // namespace
