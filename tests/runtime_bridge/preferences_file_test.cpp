// Preference paths, the integer format and the replace-by-rename save.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime_bridge/preferences.hpp"
#include "runtime_bridge/preferences_test_dir.hpp"

namespace velkor {
namespace {

TEST_F(PreferenceDir, RootFollowsTheConfiguredRootThenTheEnvironment) {
    struct Case {
        // The set lambda unsets the variable for null and sets it to an empty value for "", so the
        // table can tell the two apart.
        const char* storage_dir;  // null: unset
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    // The rows go in order of precedence. An empty VELKOR_STORAGE_DIR counts as unset, and so does
    // an empty XDG_DATA_HOME. With all three empty or unset, there is no root.
    const Case cases[] = {
        {"/s", "/x", "/h", "/s"},
        {"", "/x", "/h", "/x/VelkorLang"},
        {nullptr, "", "/h", "/h/.local/share/VelkorLang"},
        {nullptr, nullptr, "/h", "/h/.local/share/VelkorLang"},
        {"", "", "", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    for (const auto& c : cases) {
        set("VELKOR_STORAGE_DIR", c.storage_dir);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        const auto root = preference_storage_root();
        ASSERT_EQ(root.has_value(), c.expected.has_value());
        if (root) {
            EXPECT_EQ(root->string(), *c.expected);
        }
    }

    // A configured root overrides the environment. An empty configured path gives relative paths,
    // and nullopt returns to the environment.
    setenv("VELKOR_STORAGE_DIR", "/s", 1);
    set_preference_storage_root(fs::path("/host"));
    EXPECT_EQ(preference_path("ns", "k", "i32")->string(), "/host/ns/k.i32");
    set_preference_storage_root(fs::path(""));
    EXPECT_EQ(preference_path("ns", "k", "ascii")->string(), "ns/k.ascii");
    set_preference_storage_root(std::nullopt);
    EXPECT_EQ(preference_path("ns", "k", "i32")->string(), "/s/ns/k.i32");
    unsetenv("VELKOR_STORAGE_DIR");
    // The last table row left XDG_DATA_HOME and HOME unset, so removing VELKOR_STORAGE_DIR here
    // leaves no root at all, and therefore no path.
    EXPECT_FALSE(preference_path("ns", "k", "i32").has_value());
}

using PreferenceNames = BridgeState;

TEST_F(PreferenceNames, AcceptOnlyShortNamesOfTheAllowedBytes) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Names of 63 bytes pass and 64 fail. A dot, a slash, a space, any byte above 0x7f, and an
    // embedded NUL are each rejected.
    const Case cases[] = {
        {"kippamo_fenzo", true},
        {"voice-Volume_9", true},
        {std::string(63, 'k'), true},
        {std::string(64, 'k'), false},
        {"", false},
        {"a.b", false},
        {"a/b", false},
        {"..", false},
        {"a b", false},
        {"caf\xc3\xa9", false},
        {std::string("a\0b", 3), false},
    };
    // A root is set so that preference_path can fail only because of the name, not for lack of a
    // root.
    set_preference_storage_root(fs::path("/r"));
    for (const auto& c : cases) {
        EXPECT_EQ(is_preference_name(c.name), c.valid) << c.name;
        EXPECT_EQ(preference_path(c.name, "key", "i32").has_value(), c.valid) << c.name;
        // The same rule holds for the namespace and for the key.
        EXPECT_EQ(preference_path("ns", c.name, "i32").has_value(), c.valid) << c.name;
    }
}

TEST(PreferenceIntegers, ParseTheFileFormat) {
    struct Case {
        std::string bytes;
        std::optional<std::int32_t> value;
    };
    // White space before and after the digits is skipped. The byte limit counts the raw input,
    // white space included: 62 zeros plus "1" is 63 bytes and parses, while 63 spaces plus "1" is
    // 64 bytes and is rejected. Values outside the int32 range are rejected too.
    const Case cases[] = {
        {"80\n", 80},
        {"  -12  \n", -12},
        {"+7", 7},
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"\t\r\n\v\f 5", 5},
        {"\xc2\xa0" "42\xe3\x80\x80", 42},      // no-break space, ideographic space
        {"\xe2\x80\xa8" "3\xc2\x85", 3},          // line separator, next line
        {std::string(62, '0') + "1", 1},          // 63 bytes
        {std::string(63, ' ') + "1", std::nullopt},  // 64 bytes
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"12a", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"1 2", std::nullopt},
        {"\xef\xbc\x91", std::nullopt},           // fullwidth digit one
        {"\xe2\x80\x8b" "1", std::nullopt},       // zero width space is not white space
        {"5\xff", std::nullopt},                  // not UTF-8
        {std::string("5\0", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_preference_i32(c.bytes), c.value) << '"' << c.bytes << '"';
    }
}

TEST(PreferenceIntegers, FormatRoundTrips) {
    const std::int32_t values[] = {0, 80, -12, 2147483647, -2147483647 - 1};
    const char* texts[] = {"0\n", "80\n", "-12\n", "2147483647\n", "-2147483648\n"};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // The formatted text is the decimal digits followed by a newline, and parsing it gives
        // back the same value.
        EXPECT_EQ(format_preference_i32(values[i]), texts[i]);
        EXPECT_EQ(parse_preference_i32(format_preference_i32(values[i])), values[i]);
    }
}

TEST_F(PreferenceDir, SaveWritesTheFileAndLeavesNoTemporary) {
    const fs::path path = dir_ / "kippamo_fenzo" / "voice_volume.i32";
    ASSERT_TRUE(replace_preference_file(path, format_preference_i32(80)));
    EXPECT_EQ(contents(path), "80\n");
    // Listing only the preference file shows that no temporary file was left behind.
    EXPECT_EQ(names_in(dir_ / "kippamo_fenzo"), std::set<std::string>{"voice_volume.i32"});
    ASSERT_TRUE(replace_preference_file(path, format_preference_i32(-3)));
    EXPECT_EQ(contents(path), "-3\n");
    // A temporary file left by a crash is taken over: truncated, written and
    // renamed, so none of its old bytes survive.
    write(dir_ / "kippamo_fenzo" / "voice_volume.i32.tmp", "garbage that is longer");
    ASSERT_TRUE(replace_preference_file(path, "7\n"));
    EXPECT_EQ(contents(path), "7\n");
    EXPECT_EQ(names_in(dir_ / "kippamo_fenzo"), std::set<std::string>{"voice_volume.i32"});
}

// Whatever is planted at the temporary path, the save never writes through
// it: the thing is removed and the save goes on, or the save fails.
TEST_F(PreferenceDir, SaveNeverWritesThroughWhatIsPlantedAtTheTemporaryPath) {
    const fs::path victim = dir_ / "victim";
    const fs::path path = dir_ / "ns" / "key.i32";
    const fs::path temporary = dir_ / "ns" / "key.i32.tmp";
    struct Case {
        const char* planted;
        void (*plant)(const fs::path& temporary, const fs::path& victim);
        bool saved;
    };
    // Here saved is the result each case expects. Only a directory that still holds a file makes
    // the save fail.
    const Case cases[] = {
        {"symbolic link", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); }, true},
        {"dangling symbolic link", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v.string() + "-none", t); },
         true},
        {"hard link", [](const fs::path& t, const fs::path& v) { fs::create_hard_link(v, t); }, true},
        // Opening a FIFO for writing would wait for a reader.
        {"fifo", [](const fs::path& t, const fs::path&) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); }, true},
        {"empty directory", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }, true},
        {"directory with a file", [](const fs::path& t, const fs::path&) { write(t / "inside", "x"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        // Each case starts fresh: the directory is removed, the victim is rewritten, and a first
        // save creates the file before anything is planted.
        fs::remove_all(dir_ / "ns");
        write(victim, "untouched");
        ASSERT_TRUE(replace_preference_file(path, "1\n"));
        c.plant(temporary, victim);
        EXPECT_EQ(replace_preference_file(path, "22\n"), c.saved);
        EXPECT_EQ(contents(path), c.saved ? "22\n" : "1\n");
        // The preference file must not end up as the planted link renamed into place.
        EXPECT_FALSE(fs::is_symlink(path));
        // An unchanged victim shows that no write went through a link to it.
        EXPECT_EQ(contents(victim), "untouched");
        if (c.saved) {
            // Only a successful save is expected to have removed the planted thing; after a
            // failure, the directory still holds its file.
            EXPECT_EQ(names_in(dir_ / "ns"), std::set<std::string>{"key.i32"});
        }
    }
}

// Earlier builds wrote each save to `<key>.<ext>.tmp.<pid>.<serial>`; a killed
// save left its file behind. The next save of that key removes them, and only
// them.
TEST_F(PreferenceDir, SaveRemovesTheUniquelyNamedTemporariesOfItsKey) {
    const fs::path directory = dir_ / "ns";
    // Names of the form key.i32.tmp.<digits>.<digits> are removed, including one that is a
    // symbolic link.
    for (const char* name : {"key.i32.tmp.4242.0", "key.i32.tmp.1.17", "key.i32.tmp.4242.1"}) {
        write(directory / name, "3");
    }
    write(dir_ / "victim", "untouched");
    fs::create_symlink(dir_ / "victim", directory / "key.i32.tmp.77.2");
    // Kept: another key, another extension, a non-numeric part, a missing or empty part, and
    // unrelated suffixes.
    const std::set<std::string> kept = {"other.i32.tmp.4242.0", "key.ascii.tmp.4242.0", "key.i32.tmp.notes",
                                        "key.i32.tmp.12", "key.i32.tmp.1.x", "key.i32.tmp..3", "key.i32.old"};
    for (const auto& name : kept) write(directory / name, "3");

    ASSERT_TRUE(replace_preference_file(directory / "key.i32", "9\n"));
    std::set<std::string> expected = kept;
    expected.insert("key.i32");
    EXPECT_EQ(names_in(directory), expected);
    // Removing the link left its target untouched.
    EXPECT_EQ(contents(dir_ / "victim"), "untouched");
}

TEST_F(PreferenceDir, SaveWhoseTemporaryCannotBeWrittenKeepsTheOldFile) {
    const fs::path path = dir_ / "ns" / "name.ascii";
    ASSERT_TRUE(replace_preference_file(path, "old"));
    // Files of this process may not grow past 4 bytes: the write of the
    // temporary file fails part way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = replace_preference_file(path, "a longer new text");
    // The limit is restored straight after the save, so the checks below and any later tests run
    // without it.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(contents(path), "old");
    // The temporary file was removed after the failed write.
    EXPECT_EQ(names_in(dir_ / "ns"), std::set<std::string>{"name.ascii"});
}

TEST_F(PreferenceDir, SaveThatCannotBeRenamedRemovesTheTemporary) {
    // The preference path is a non-empty directory: the rename fails.
    write(dir_ / "ns" / "name.i32" / "inside", "x");
    EXPECT_FALSE(replace_preference_file(dir_ / "ns" / "name.i32", "1\n"));
    EXPECT_EQ(names_in(dir_ / "ns"), std::set<std::string>{"name.i32"});
    EXPECT_TRUE(fs::is_directory(dir_ / "ns" / "name.i32"));
}

// The parent path is a regular file, so no directory can be made there, and the file keeps its
// contents.
TEST_F(PreferenceDir, SaveUnderARegularFileFails) {
    write(dir_ / "ns", "not a directory");
    EXPECT_FALSE(replace_preference_file(dir_ / "ns" / "key.i32", "1\n"));
    EXPECT_EQ(contents(dir_ / "ns"), "not a directory");
}

TEST_F(PreferenceDir, ReadStopsAtTheLimitAndFailsOnMissingFilesAndDirectories) {
    write(dir_ / "f", "abcdef");
    // The limit is a byte count: a limit of 4 gives the first four bytes.
    EXPECT_EQ(read_preference_file(dir_ / "f", 4), "abcd");
    EXPECT_EQ(read_preference_file(dir_ / "f", 64), "abcdef");
    EXPECT_FALSE(read_preference_file(dir_ / "missing", 64).has_value());
    EXPECT_FALSE(read_preference_file(dir_, 64).has_value());
}

// What a load finds at a preference file that is not a regular file of its
// own: a FIFO (which a plain open waits on until someone writes), a link to a
// file holding a value, a folder. Each loads the default, at once; the load
// runs in a child, so that one that waits fails here instead of hanging.
struct NotAFile {
    const char* name;
    void (*put)(const fs::path& at, const fs::path& dir);
};

TEST_F(PreferenceDir, LoadsTheDefaultAtOnceFromAnythingButARegularFile) {
    const NotAFile cases[] = {
        {"fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"link to a file holding 7",
         [](const fs::path& at, const fs::path& dir) {
             write(dir / "elsewhere.i32", "7\n");
             fs::create_symlink(dir / "elsewhere.i32", at);
         }},
        {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    };
    // With this root, load_preference_i32("ns", "key") reads dir_/ns/key.i32.
    set_preference_storage_root(dir_);
    fs::create_directory(dir_ / "ns");
    for (const NotAFile& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = dir_ / "ns" / "key.i32";
        c.put(at, dir_);
        // The load runs in a forked child, so a load that blocks on the FIFO blocks only the
        // child, which can then be killed.
        const pid_t child = fork();
        // _exit ends the child without running the test framework's or the parent's exit handlers.
        // Exit code 0 means the default came back.
        if (child == 0) _exit(load_preference_i32("ns", "key", -5) == -5 ? 0 : 1);
        ASSERT_GT(child, 0);
        int status = -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 10 ms for up to 10 seconds.
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(child, SIGKILL);
                // The killed child is reaped so that status describes a signal, which makes the
                // check below fail as well.
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the load waited on what it found";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the load did not return the default";
        // fs::remove deletes the link itself, not its target, and the empty directory, so the next
        // case can plant at the same path.
        fs::remove(at);
    }
    set_preference_storage_root(std::nullopt);
}

TEST_F(PreferenceDir, ReadersSeeTheOldOrTheNewContentAtEveryMoment) {
    const fs::path path = dir_ / "ns" / "counter.i32";
    ASSERT_TRUE(replace_preference_file(path, format_preference_i32(0)));
    constexpr int kSaves = 200;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= kSaves; ++i) EXPECT_TRUE(replace_preference_file(path, format_preference_i32(i)));
        done = true;
    });
    // Reads until the writer is done; the first bad read ends the loop.
    std::optional<std::string> bad;
    int last = 0;
    // Reads only while the writer runs; the first bad read ends the loop.
    while (!bad && !done) {
        const auto bytes = read_preference_file(path, 64);
        const auto value = bytes ? parse_preference_i32(*bytes) : std::nullopt;
        // The saved values only increase, so a smaller one means an older file reappeared, and one
        // that does not parse means a partial file.
        if (!value || *value < last) {  // torn, or back to an older save
            bad = bytes.value_or("(unreadable)");
        } else {
            last = *value;
        }
    }
    writer.join();
    EXPECT_FALSE(bad.has_value()) << "read \"" << bad.value_or("") << "\" after " << last;
    // After the join, the last save, 200, is what remains.
    EXPECT_EQ(parse_preference_i32(*read_preference_file(path, 64)), kSaves);
}

TEST_F(PreferenceDir, IntegersRoundTripThroughTheirFiles) {
    set_preference_storage_root(dir_);
    ASSERT_TRUE(save_preference_i32("kippamo_fenzo", "voice_volume", 80));
    EXPECT_EQ(contents(dir_ / "kippamo_fenzo" / "voice_volume.i32"), "80\n");
    EXPECT_EQ(names_in(dir_ / "kippamo_fenzo"), std::set<std::string>{"voice_volume.i32"});
    EXPECT_EQ(load_preference_i32("kippamo_fenzo", "voice_volume", -1), 80);

    struct Case {
        std::string file;
        std::int32_t loaded;  // with default 99
    };
    // 62 spaces plus "5" is 63 bytes and loads; 63 spaces plus "5" is 64 bytes and gives the
    // default. The 4096-byte file also gives the default.
    const Case cases[] = {
        {"  -12  \n", -12}, {"+7", 7},          {"12a", 99},
        {"+", 99},          {"", 99},           {"2147483648", 99},
        {std::string(62, ' ') + "5", 5},        {std::string(63, ' ') + "5", 99},
        {std::string(4096, '1'), 99},
    };
    for (const auto& c : cases) {
        write(dir_ / "ns" / "k.i32", c.file);
        EXPECT_EQ(load_preference_i32("ns", "k", 99), c.loaded) << '"' << c.file << '"';
    }
    EXPECT_EQ(load_preference_i32("ns", "missing", 99), 99);
    // "k.i32" contains a dot, so as a key it is invalid and the default comes back.
    EXPECT_EQ(load_preference_i32("ns", "k.i32", 99), 99);
    // Keys follow the same 63-byte limit as the name test.
    EXPECT_FALSE(save_preference_i32("ns", std::string(64, 'k'), 1));
    EXPECT_TRUE(save_preference_i32("ns", std::string(63, 'k'), 1));
    EXPECT_EQ(load_preference_i32("ns", std::string(63, 'k'), 99), 1);

    set_preference_storage_root(std::nullopt);  // and no environment: no root
    EXPECT_EQ(load_preference_i32("kippamo_fenzo", "voice_volume", -1), -1);
    EXPECT_FALSE(save_preference_i32("kippamo_fenzo", "voice_volume", 1));
}

TEST_F(PreferenceDir, TextsAreLoadedOnlyWhenShortEnoughAndPrintable) {
    // The root comes from the environment here, not from set_preference_storage_root.
    setenv("VELKOR_STORAGE_DIR", dir_.c_str(), 1);
    ASSERT_TRUE(save_preference_ascii("ns", "name", "Hello"));
    EXPECT_EQ(contents(dir_ / "ns" / "name.ascii"), "Hello");
    EXPECT_EQ(load_preference_ascii("ns", "name", 5), "Hello");
    // The limit is a maximum length: the 5-byte text loads with a limit of 5, and with 4 the whole
    // load fails rather than being cut short, unlike read_preference_file.
    EXPECT_EQ(load_preference_ascii("ns", "name", 4), std::nullopt);
    EXPECT_FALSE(save_preference_ascii("ns", "name", "tab\there"));
    EXPECT_EQ(load_preference_ascii("ns", "name", 64), "Hello");  // failed save changed nothing

    // An empty text is valid and is stored as an empty file.
    ASSERT_TRUE(save_preference_ascii("ns", "name", ""));
    EXPECT_EQ(contents(dir_ / "ns" / "name.ascii"), "");
    EXPECT_EQ(load_preference_ascii("ns", "name", 1), "");

    // A newline, a tab, DEL and bytes above 0x7f each make the load fail.
    for (const std::string bad : {"line\n", "tab\t", "del\x7f", "caf\xc3\xa9"}) {
        write(dir_ / "ns" / "bad.ascii", bad);
        EXPECT_EQ(load_preference_ascii("ns", "bad", 64), std::nullopt) << bad;
    }
}

TEST_F(PreferenceDir, ConcurrentSavesOfOneKeyNeverMixTheirContents) {
    const fs::path path = dir_ / "ns" / "shared.i32";
    ASSERT_TRUE(replace_preference_file(path, format_preference_i32(0)));
    constexpr int kSaves = 150;
    // Values of different lengths: a mix of two writes would not parse as either.
    const std::int32_t values[2] = {-1234567890, 5};
    // Counts the writers still saving; the reader stops once both have counted down.
    std::atomic<int> running{2};
    std::vector<std::thread> writers;
    for (std::int32_t value : values) {
        writers.emplace_back([&, value] {
            for (int i = 0; i < kSaves; ++i) EXPECT_TRUE(replace_preference_file(path, format_preference_i32(value)));
            --running;
        });
    }
    std::optional<std::string> bad;
    while (!bad && running > 0) {
        const auto bytes = read_preference_file(path, 64);
        const auto value = bytes ? parse_preference_i32(*bytes) : std::nullopt;
        // 0 is the starting value and stays allowed until the first save lands.
        if (!(value == 0 || value == values[0] || value == values[1])) bad = bytes.value_or("(unreadable)");
    }
    for (auto& writer : writers) writer.join();
    EXPECT_FALSE(bad.has_value()) << "mixed: \"" << bad.value_or("") << '"';
    // No temporary file remains once both writers are done.
    EXPECT_EQ(names_in(dir_ / "ns"), std::set<std::string>{"shared.i32"});
}

TEST_F(PreferenceDir, SavesFromSeveralProcessesNeverTearTheFile) {
    const fs::path path = dir_ / "ns" / "shared.i32";
    ASSERT_TRUE(replace_preference_file(path, format_preference_i32(0)));
    constexpr int kSaves = 400;
    // Values of different lengths: a mix of two writes, or a truncated file,
    // parses as none of them.
    const std::int32_t values[] = {-1234567890, 5, 314159};
    std::vector<pid_t> writers;
    for (std::int32_t value : values) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            // Each child counts its failed saves and reports them through its exit status.
            for (int i = 0; i < kSaves; ++i) failed += replace_preference_file(path, format_preference_i32(value)) ? 0 : 1;
            _exit(failed == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    // Reads until every writer has ended; the first bad read ends the loop.
    std::optional<std::string> bad;
    std::size_t running = writers.size();
    std::vector<int> statuses;
    // After a bad read, the loop stops reading and waits blocking for the remaining children
    // instead of polling.
    while (running > 0) {
        if (!bad) {
            const auto bytes = read_preference_file(path, 64);
            const auto value = bytes ? parse_preference_i32(*bytes) : std::nullopt;
            if (!(value == 0 || value == values[0] || value == values[1] || value == values[2])) {
                bad = bytes.value_or("(unreadable)");
            }
        }
        int status = 0;
        // -1 reaps whichever child of this process ended first.
        const pid_t ended = waitpid(-1, &status, bad ? 0 : WNOHANG);
        if (ended > 0) {
            statuses.push_back(status);
            --running;
        }
    }
    EXPECT_FALSE(bad.has_value()) << "torn: \"" << bad.value_or("") << '"';
    for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(names_in(dir_ / "ns"), std::set<std::string>{"shared.i32"});
}

// A save killed at any moment leaves at most the one temporary file of its
// key, which the next save takes over, and the preference file always holds a
// complete value.
TEST_F(PreferenceDir, SavesKilledAtAnyMomentLeaveAtMostOneTemporaryPerKey) {
    const fs::path directory = dir_ / "ns";
    const std::string keys[] = {"a.i32", "b.i32"};
    for (const auto& key : keys) ASSERT_TRUE(replace_preference_file(directory / key, format_preference_i32(0)));
    // A fixed seed makes the sequence of kill delays the same on every run.
    std::mt19937 random(24);
    for (int round = 0; round < 200; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child never returns; it alternates keys (even i to a.i32, odd i to b.i32) until
            // it is killed.
            for (std::int32_t i = 1;; ++i) replace_preference_file(directory / keys[i % 2], format_preference_i32(i));
        }
        // Waits between 500 and 4999 microseconds before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 4500));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The loop never ends on its own, so the child must have died from the signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        for (const auto& key : keys) {
            // Complete: a truncated integer file would lack its newline.
            const auto bytes = read_preference_file(directory / key, 64);
            ASSERT_TRUE(bytes && !bytes->empty() && bytes->back() == '\n' && parse_preference_i32(*bytes))
                << key << " after round " << round << ": \"" << bytes.value_or("(unreadable)") << '"';
        }
    }
    std::set<std::string> temporaries = names_in(directory);
    // erase returns 1 only if the preference file was there, and what remains afterwards is
    // temporary files.
    for (const auto& key : keys) EXPECT_EQ(temporaries.erase(key), 1u);
    EXPECT_LE(temporaries.size(), 2u);
    // At most one temporary per key, and each has the fixed name of its key plus ".tmp".
    for (const auto& name : temporaries) EXPECT_TRUE(name == "a.i32.tmp" || name == "b.i32.tmp") << name;
}

}  // namespace
}  // namespace velkor
