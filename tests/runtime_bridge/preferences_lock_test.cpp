// Saves and the lock on their temporary file: links made while a save waits
// for the lock, and file systems that refuse locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime_bridge/preferences.hpp"
#include "runtime_bridge/preferences_test_dir.hpp"

namespace velkor {
namespace {

// What the acted-out lock call answers (with the lock refused, every call).
std::atomic<int> g_lock_error{0};
int refuse_lock(int, int) {
    errno = g_lock_error.load();
    return -1;
}

struct ErrorCase {
    int error;
    const char* name;
};
#define VELKOR_ERROR_CASE(e) ErrorCase{e, #e}

// The answers of a file system that cannot lock at all.
const ErrorCase kUnsupported[] = {VELKOR_ERROR_CASE(ENOLCK), VELKOR_ERROR_CASE(EOPNOTSUPP),
                                  VELKOR_ERROR_CASE(ENOTSUP), VELKOR_ERROR_CASE(ENOSYS),
                                  VELKOR_ERROR_CASE(EINVAL)};

class PreferenceLock : public PreferenceDir {
protected:
    void TearDown() override {
        set_preference_lock_call(nullptr);
        PreferenceDir::TearDown();
    }
    static void refuse_locks_with(int error) {
        g_lock_error = error;
        set_preference_lock_call(&refuse_lock);
    }
    // The files a save made for itself alone, `<file>.save-<hex>`.
    static std::set<std::string> own_temporaries_in(const fs::path& directory) {
        std::set<std::string> names;
        for (const auto& name : names_in(directory)) {
            if (name.find(".save-") != std::string::npos) names.insert(name);
        }
        return names;
    }
};

// The lock attempts of refused saves may create `<key>.<ext>.tmp`; it stays,
// empty, since a saver whose lock works may hold it. Nothing else remains.
void expect_only_preferences_and_empty_lock_files(const fs::path& directory, const std::set<std::string>& kept) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (kept.count(name) != 0) continue;
        const bool lock_file = name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
                               kept.count(name.substr(0, name.size() - 4)) != 0;
        EXPECT_TRUE(lock_file && fs::is_regular_file(entry.path()) && fs::file_size(entry.path()) == 0) << name;
    }
}

TEST_F(PreferenceLock, SavesWhereTheFileSystemCannotLockStillKeepTheirValues) {
    const mode_t saved_mask = umask(022);
    set_preference_storage_root(dir_);
    const fs::path directory = dir_ / "kippamo_fenzo";
    for (const auto& c : kUnsupported) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory);
        refuse_locks_with(c.error);
        ASSERT_TRUE(save_preference_i32("kippamo_fenzo", "voice_volume", 80));
        EXPECT_EQ(load_preference_i32("kippamo_fenzo", "voice_volume", -1), 80);
        ASSERT_TRUE(save_preference_i32("kippamo_fenzo", "voice_volume", -3));
        EXPECT_EQ(load_preference_i32("kippamo_fenzo", "voice_volume", -1), -3);
        EXPECT_EQ(contents(directory / "voice_volume.i32"), "-3\n");
        ASSERT_TRUE(save_preference_ascii("kippamo_fenzo", "tutorial", "done"));
        EXPECT_EQ(load_preference_ascii("kippamo_fenzo", "tutorial", 64), "done");
        ASSERT_TRUE(save_preference_ascii("kippamo_fenzo", "tutorial", ""));
        EXPECT_EQ(load_preference_ascii("kippamo_fenzo", "tutorial", 64), "");

        // Created with 0666 before the mask, as a locked save creates its file.
        struct stat info {};
        ASSERT_EQ(::stat((directory / "voice_volume.i32").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        EXPECT_EQ(own_temporaries_in(directory), std::set<std::string>{});
        expect_only_preferences_and_empty_lock_files(directory, {"voice_volume.i32", "tutorial.ascii"});
    }
    umask(saved_mask);
}

TEST_F(PreferenceLock, OtherLockErrorsFailTheSaveAndKeepTheOldValue) {
    set_preference_storage_root(dir_);
    ASSERT_TRUE(save_preference_i32("ns", "key", 7));
    const ErrorCase cases[] = {VELKOR_ERROR_CASE(EBADF), VELKOR_ERROR_CASE(EWOULDBLOCK), VELKOR_ERROR_CASE(ENOMEM),
                               VELKOR_ERROR_CASE(EIO)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refuse_locks_with(c.error);
        EXPECT_FALSE(save_preference_i32("ns", "key", 8));
        EXPECT_FALSE(save_preference_ascii("ns", "text", "new"));
        EXPECT_EQ(load_preference_i32("ns", "key", -1), 7);
        EXPECT_FALSE(fs::exists(dir_ / "ns" / "text.ascii"));
        EXPECT_EQ(own_temporaries_in(dir_ / "ns"), std::set<std::string>{});
    }
}

// Files that live saves may be writing: the shared file under another
// saver's lock, another unlocked save's own file, and the per-save file of an
// earlier build still running. A save without a lock removes none of them. A
// locked save keeps clearing the earlier builds' files, and only those.
TEST_F(PreferenceLock, SavesNeverRemoveAnotherSavesFile) {
    const fs::path directory = dir_ / "ns";
    const fs::path path = directory / "key.i32";
    const std::string shared = "key.i32.tmp", other_own = "key.i32.save-0123456789abcdef",
                      earlier = "key.i32.tmp.4242.0";
    for (const auto& name : {shared, other_own, earlier}) write(directory / name, "bytes of " + name);

    refuse_locks_with(ENOLCK);
    ASSERT_TRUE(replace_preference_file(path, "5\n"));
    EXPECT_EQ(contents(path), "5\n");
    EXPECT_EQ(names_in(directory), (std::set<std::string>{"key.i32", shared, other_own, earlier}));
    for (const auto& name : {shared, other_own, earlier}) EXPECT_EQ(contents(directory / name), "bytes of " + name);

    set_preference_lock_call(nullptr);
    ASSERT_TRUE(replace_preference_file(path, "6\n"));
    EXPECT_EQ(contents(path), "6\n");
    EXPECT_EQ(names_in(directory), (std::set<std::string>{"key.i32", other_own}));
    EXPECT_EQ(contents(directory / other_own), "bytes of " + other_own);
}

// The lock call as the save makes it, telling the test when it is called.
std::atomic<bool> g_save_waits{false};
int lock_and_tell(int fd, int operation) {
    g_save_waits = true;
    return ::flock(fd, operation);
}

// While a save waits for the lock, the saver holding it may link the file
// elsewhere. What the save checks (one link, a plain file) is read once the
// lock is its own, so it never writes through that other name.
TEST_F(PreferenceLock, ASaveChecksTheFileOnceItHoldsTheLock) {
    const fs::path path = dir_ / "ns" / "key.i32";
    const fs::path temporary = dir_ / "ns" / "key.i32.tmp";
    const fs::path victim = dir_ / "victim";
    ASSERT_TRUE(replace_preference_file(path, "1\n"));
    write(temporary, "held");
    const int holder = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    set_preference_lock_call(&lock_and_tell);
    bool saved = false;
    std::thread saver([&] { saved = replace_preference_file(path, "22\n"); });
    while (!g_save_waits) std::this_thread::yield();
    fs::create_hard_link(temporary, victim);
    ::close(holder);  // releases the lock
    saver.join();

    EXPECT_TRUE(saved);
    EXPECT_EQ(contents(path), "22\n");
    EXPECT_EQ(contents(victim), "held");
    EXPECT_EQ(names_in(dir_ / "ns"), std::set<std::string>{"key.i32"});
}

// Writers in several processes save one key while the parent reads it. The
// values differ in length: a mix of two writes, or a truncated file, parses
// as none of them. Every writer exits 0 only if none of its saves failed.
struct ProcessRun {
    std::optional<std::string> bad_read;
    std::vector<int> statuses;
};

ProcessRun save_from_processes(const fs::path& path, const std::vector<std::int32_t>& values,
                               const std::vector<bool>& refuse_lock_in, int saves) {
    std::vector<pid_t> writers;
    for (std::size_t w = 0; w < values.size(); ++w) {
        const pid_t pid = fork();
        if (pid < 0) ADD_FAILURE() << "fork failed";
        if (pid == 0) {
            // The acted-out refusal is set after the fork, in the writer only.
            if (refuse_lock_in[w]) {
                g_lock_error = ENOLCK;
                set_preference_lock_call(&refuse_lock);
            }
            int failed = 0;
            for (int i = 0; i < saves; ++i) failed += replace_preference_file(path, format_preference_i32(values[w])) ? 0 : 1;
            _exit(failed == 0 ? 0 : 1);
        }
        if (pid > 0) writers.push_back(pid);
    }
    ProcessRun run;
    std::size_t running = writers.size();
    while (running > 0) {
        if (!run.bad_read) {
            const auto bytes = read_preference_file(path, 64);
            const auto value = bytes ? parse_preference_i32(*bytes) : std::nullopt;
            const bool known =
                value && (*value == 0 || std::find(values.begin(), values.end(), *value) != values.end());
            if (!known) run.bad_read = bytes.value_or("(unreadable)");
        }
        int status = 0;
        const pid_t ended = waitpid(-1, &status, run.bad_read ? 0 : WNOHANG);
        if (ended > 0) {
            run.statuses.push_back(status);
            --running;
        }
    }
    return run;
}

TEST_F(PreferenceLock, UnlockedSavesFromSeveralProcessesNeverTearTheFileNorFail) {
    const fs::path path = dir_ / "ns" / "shared.i32";
    ASSERT_TRUE(replace_preference_file(path, format_preference_i32(0)));
    const ProcessRun run = save_from_processes(path, {-1234567890, 5, 314159}, {true, true, true}, 400);
    EXPECT_FALSE(run.bad_read.has_value()) << "torn: \"" << run.bad_read.value_or("") << '"';
    for (int status : run.statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(own_temporaries_in(dir_ / "ns"), std::set<std::string>{});
    expect_only_preferences_and_empty_lock_files(dir_ / "ns", {"shared.i32"});
}

// Savers whose lock works and savers whose lock is refused, on one key (two
// hosts on one network home): neither removes or writes the other's file.
TEST_F(PreferenceLock, LockedAndUnlockedSavesOfOneKeyNeverTearTheFileNorFail) {
    const fs::path path = dir_ / "ns" / "shared.i32";
    ASSERT_TRUE(replace_preference_file(path, format_preference_i32(0)));
    const ProcessRun run =
        save_from_processes(path, {-1234567890, 5, 314159, 27}, {true, false, true, false}, 400);
    EXPECT_FALSE(run.bad_read.has_value()) << "torn: \"" << run.bad_read.value_or("") << '"';
    for (int status : run.statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(own_temporaries_in(dir_ / "ns"), std::set<std::string>{});
    expect_only_preferences_and_empty_lock_files(dir_ / "ns", {"shared.i32"});
}

}  // namespace
}  // namespace velkor
