// The stand-in's file writer, linked into this program: a file is complete or
// absent at every moment, a cancelled write leaves nothing, and the writer
// removes only files that it made. This program stands in for parts of the
// system below the writer: open() can refuse unnamed files, as some file
// systems and kernels do, linkat() can refuse links through /proc, as some
// containers do (in one folder or all), unlink() can leave a name just made,
// as a process killed in between does, fsync() can be watched, and
// getrandom() can be given its results.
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
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tools/stand_in_graphics/whole_file.hpp"

namespace {

int refuse_unnamed_files = 0;  // the errno with which open() refuses them; 0 lets them be
std::string refuse_proc_links_into;  // links through /proc into this folder are refused; empty: none
// When set, unlink() leaves the names that linkat() made.
bool killed_after_naming = false;
std::vector<std::string> linked_names;
// Called at each fsync(), before the file is flushed.
std::function<void()> on_fsync;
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
    if (refuse_unnamed_files != 0 && unnamed) {
        errno = refuse_unnamed_files;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (!refuse_proc_links_into.empty() && std::strncmp(from, "/proc/", 6) == 0 &&
        std::string(to).rfind(refuse_proc_links_into + "/", 0) == 0) {
        errno = ENOENT;
        return -1;
    }
    const int linked = static_cast<int>(syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
    if (linked == 0) linked_names.push_back(to);
    return linked;
}

extern "C" int unlink(const char* path) {
    if (killed_after_naming && std::find(linked_names.begin(), linked_names.end(), path) != linked_names.end()) {
        return 0;
    }
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" int fsync(int fd) {
    if (on_fsync) on_fsync();
    return static_cast<int>(syscall(SYS_fsync, fd));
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

// A fresh folder for each test, and the system below the writer put back.
class WholeFileDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "whole file XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        refuse_unnamed_files = 0;
        refuse_proc_links_into.clear();
        killed_after_naming = false;
        linked_names.clear();
        on_fsync = nullptr;
        random_results.clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path dir;
};

// The file systems and containers the writer meets: each test runs on all.
struct FileSystem {
    const char* name;
    int refuse_unnamed;      // errno of an open() of an unnamed file; 0 when it can be had
    bool refuse_proc_links;  // linkat() through /proc refused
    bool unnamed;            // the writer's file has no name until it is complete
};

void PrintTo(const FileSystem& c, std::ostream* os) { *os << c.name; }

class WholeFileTest : public WholeFileDir, public ::testing::WithParamInterface<FileSystem> {
protected:
    void SetUp() override {
        WholeFileDir::SetUp();
        refuse_unnamed_files = GetParam().refuse_unnamed;
        if (GetParam().refuse_proc_links) refuse_proc_links_into = dir.string();
    }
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
        // where its file is unnamed, else the temporary file.
        EXPECT_EQ(names_in(dir).size(), GetParam().unnamed ? 1u : 2u);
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

// A cancel that comes once the bytes are written, before or while the file is
// flushed, still leaves it out.
TEST_P(WholeFileTest, ACancelBeforeTheRenameLeavesNothing) {
    const fs::path path = dir / "session.wav";
    put(path, "earlier");
    for (const bool while_flushing : {false, true}) {
        WholeFile file(path.string());
        ASSERT_TRUE(file.write("all of it", 9));
        if (while_flushing) {
            on_fsync = [] { stand_in_render::cancel_writes(); };
        } else {
            stand_in_render::cancel_writes();
        }
        EXPECT_FALSE(file.commit()) << (while_flushing ? "while flushing" : "before commit");
        EXPECT_EQ(file.error(), ECANCELED);
        on_fsync = nullptr;
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"session.wav"});
    EXPECT_EQ(contents(path), "earlier");
}

TEST_P(WholeFileTest, TheFileIsOnDiskBeforeItTakesThePath) {
    const fs::path path = dir / "title.png";
    put(path, "earlier");
    std::vector<std::string> at_fsync;
    on_fsync = [&] { at_fsync.push_back(contents(path)); };
    WholeFile file(path.string());
    ASSERT_TRUE(file.write("new", 3));
    ASSERT_TRUE(file.commit()) << std::strerror(file.error());
    EXPECT_EQ(at_fsync, std::vector<std::string>{"earlier"});
    EXPECT_EQ(contents(path), "new");
}

// A rename that fails (a folder stands at the path) leaves no temporary file.
TEST_P(WholeFileTest, AFailedRenameLeavesNoTemporaryFile) {
    const fs::path path = dir / "title.png";
    fs::create_directory(path);
    {
        WholeFile file(path.string());
        ASSERT_TRUE(file.write("bytes", 5));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.error(), EISDIR);
        EXPECT_FALSE(file.failed_naming());
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"title.png"});
}

// The descriptors this process has open (the listing's own among them).
std::size_t open_descriptors() {
    const auto entries = fs::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

// Files written whole and cut short, in folders tried for the first time,
// leave no descriptor open: neither the files' nor the tries'.
TEST_P(WholeFileTest, LeavesNoDescriptorOpen) {
    const std::size_t before = open_descriptors();
    for (const char* name : {"one", "two"}) {
        const fs::path folder = dir / name;
        fs::create_directory(folder);
        WholeFile whole((folder / "title.png").string());
        ASSERT_TRUE(whole.write("bytes", 5));
        ASSERT_TRUE(whole.commit()) << std::strerror(whole.error());
        WholeFile cut((folder / "session.wav").string());
        ASSERT_TRUE(cut.write("half", 4));
        stand_in_render::cancel_writes();
        EXPECT_FALSE(cut.commit());
    }
    EXPECT_EQ(open_descriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WholeFileTest,
                         ::testing::Values(FileSystem{"UnnamedFiles", 0, false, true},
                                           FileSystem{"NoUnnamedFiles", EOPNOTSUPP, false, false},
                                           FileSystem{"OlderKernel", EISDIR, false, false},
                                           FileSystem{"UnnamedFilesRefused", EINVAL, false, false},
                                           FileSystem{"NoLinksThroughProc", 0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Links through /proc that are refused only after the folder was tried: the
// complete file cannot be named, and the writer says that this step failed.
TEST_F(WholeFileDir, AFailureToNameTheCompleteFileIsToldApart) {
    const fs::path path = dir / "title.png";
    WholeFile file(path.string());
    ASSERT_TRUE(file.write("bytes", 5));
    refuse_proc_links_into = dir.string();
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.failed_naming());
    EXPECT_EQ(file.error(), ENOENT);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
}

// Whether unnamed files can be named is each folder's own: files in a folder
// that refuses links through /proc and in one that takes them are written
// whole, in an order where a result carried over from the folder before would
// be wrong both ways.
TEST_F(WholeFileDir, EachFolderIsTriedOnItsOwn) {
    const struct {
        const char* name;
        bool refuses;
    } folders[] = {{"refusing", true}, {"taking", false}, {"taking too", false}, {"refusing too", true}};
    for (const auto& f : folders) {
        const fs::path folder = dir / f.name;
        fs::create_directory(folder);
        refuse_proc_links_into = f.refuses ? folder.string() : "";
        WholeFile file((folder / "title.png").string());
        ASSERT_TRUE(file.write("bytes", 5)) << f.name;
        // Unnamed while written where it can be named when complete, else
        // under its temporary name from the start.
        EXPECT_EQ(names_in(folder).size(), f.refuses ? 1u : 0u) << f.name;
        EXPECT_TRUE(file.commit()) << f.name << ": " << std::strerror(file.error());
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"title.png"}) << f.name;
    }
}

// Processes killed between naming a folder's try and removing that name leave
// it behind, one for each; however many, files there are still unnamed while
// they are written. Each link to the folder is a path of its own, so each
// write through a new one tries the folder again, as a new process does.
TEST_F(WholeFileDir, NamesLeftByKilledTriesKeepFilesUnnamed) {
    const fs::path folder = dir / "pictures";
    fs::create_directory(folder);
    killed_after_naming = true;
    constexpr int kRuns = 40;
    for (int run = 0; run < kRuns; ++run) {
        const fs::path way = dir / ("run " + std::to_string(run));
        fs::create_directory_symlink(folder, way);
        WholeFile file((way / "title.png").string());
        ASSERT_TRUE(file.write("bytes", 5));
        for (const std::string& name : names_in(folder)) {
            EXPECT_NE(name.rfind("title.png.", 0), 0u) << "run " << run << " writes under a visible name: " << name;
        }
        ASSERT_TRUE(file.commit()) << std::strerror(file.error());
    }
    // The tries' names and the file.
    EXPECT_EQ(names_in(folder).size(), kRuns + 1u);
}

}  // namespace
