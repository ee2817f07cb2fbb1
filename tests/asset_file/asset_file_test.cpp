// The runtime library's asset opener, linked into this program: it reads a
// regular file whole, up to its cap, and refuses, at once and in one line
// naming the path, whatever else a hostile asset folder may hold. This
// program stands in for read() and fstat() where a case needs reads cut
// short or interrupted, or a file that grows after it was looked at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.hpp"
#include "tools/stand_in_graphics/asset_file.hpp"

namespace {

bool choppy_reads = false;  // read() returns EINTR, then 3 bytes at most, by turns
bool interrupted = false;
off_t shrink_by = 0;        // fstat() says a regular file is that much smaller

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (choppy_reads) {
        interrupted = !interrupted;
        if (interrupted) {
            errno = EINTR;
            return -1;
        }
        count = std::min<size_t>(count, 3);
    }
    return syscall(SYS_read, fd, buffer, count);
}

extern "C" int fstat(int fd, struct stat* st) {
    const int result = static_cast<int>(syscall(SYS_fstat, fd, st));
    if (result == 0 && S_ISREG(st->st_mode)) st->st_size -= std::min(shrink_by, st->st_size);
    return result;
}

namespace {

using stand_in_render::AssetBytes;
using stand_in_render::read_asset_file;
using test_support::TemporaryFolder;

std::string write_file(const std::filesystem::path& path, std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary) << bytes;
    return bytes;
}

std::string text_of(const AssetBytes& read) { return std::string(read.bytes.begin(), read.bytes.end()); }

class AssetFile : public ::testing::Test {
protected:
    void TearDown() override {
        choppy_reads = false;
        shrink_by = 0;
    }
    TemporaryFolder folder_{"asset_file"};
};

TEST_F(AssetFile, ReadsARegularFileUpToItsCapWhole) {
    struct Case {
        std::size_t size, cap;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5000, 5000}, Case{100, 1 << 20}}) {
        const auto path = folder_.path() / ("file_" + std::to_string(c.size));
        const std::string bytes = write_file(path, c.size);
        const AssetBytes read = read_asset_file(path.string(), c.cap);
        EXPECT_EQ(read.error, "") << c.size << " bytes, cap " << c.cap;
        EXPECT_EQ(text_of(read), bytes) << c.size << " bytes, cap " << c.cap;
    }
}

TEST_F(AssetFile, ReadsThroughShortAndInterruptedReads) {
    const auto path = folder_.path() / "font.ttf";
    const std::string bytes = write_file(path, 1000);
    choppy_reads = true;
    const AssetBytes read = read_asset_file(path.string(), 1000);
    choppy_reads = false;
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(text_of(read), bytes);
}

// Each refusal is one line that names the path and why, with no bytes.
TEST_F(AssetFile, RefusesWhatIsNotARegularFileOfAtMostItsCap) {
    const auto fifo = folder_.path() / "fifo.svg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const auto big = folder_.path() / "big.svg";
    write_file(big, 4097);
    const auto folder = folder_.path() / "folder.svg";
    std::filesystem::create_directory(folder);
    const auto missing = folder_.path() / "missing.svg";
    struct Case {
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {fifo.string(), "not a regular file"},       // a FIFO with no writer: no wait in open
        {"/dev/zero", "not a regular file"},         // a device that never ends
        {folder.string(), "not a regular file"},
        {big.string(), "larger than 4096 bytes"},
        {missing.string(), std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        const AssetBytes read = read_asset_file(c.path, 4096);
        EXPECT_EQ(read.error, c.path + ": " + c.why);
        EXPECT_TRUE(read.bytes.empty()) << c.path;
    }
}

// What fstat saw is not trusted as the end: a file that grew past the cap
// after it was looked at is refused, one that grew within it is read whole.
TEST_F(AssetFile, AFileThatGrewAfterItWasLookedAtIsReadToItsEndOrRefused) {
    const auto path = folder_.path() / "growing.ttf";
    const std::string bytes = write_file(path, 3000);
    shrink_by = 2000;
    EXPECT_EQ(text_of(read_asset_file(path.string(), 3000)), bytes);
    const AssetBytes over = read_asset_file(path.string(), 2999);
    EXPECT_EQ(over.error, path.string() + ": larger than 2999 bytes");
    EXPECT_TRUE(over.bytes.empty());
}

}  // namespace
