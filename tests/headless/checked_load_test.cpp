// The host's own build library, in this process as the launcher runs the
// host: loaded as the very file the host judged, also when another file is
// renamed over it between the judging and the loading (this program's dlopen
// does that, in the instant before the loader opens it), and the name that
// the host hands the module for it (/proc/self/fd/N, a descriptor of this
// process) is gone from the environment before anything could start a
// program that would inherit it.
#ifndef VELKOR_SANITIZE_BUILD

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "headless/in_process_host.hpp"
#include "runtime/runtime_bridge/dynamic_library.hpp"
#include "support/loader_calls.hpp"
#include "support/own_process.hpp"
#include "support/run_program.hpp"

namespace {

namespace fs = std::filesystem;

class BuildLibrary : public InProcessHost {
protected:
    void SetUp() override {
        InProcessHost::SetUp();
        fresh_preferences();
        unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
        // A build of the host's own: its library where the host looks for it.
        exe_dir = dir / "build";
        library = exe_dir / headless::kStandInLibrary;
        fs::create_directories(library.parent_path());
        for (fs::path folder = library.parent_path(); folder != dir; folder = folder.parent_path()) {
            fs::permissions(folder, fs::perms(0755));
        }
        fs::copy_file(VELKOR_STAND_IN_GRAPHICS_DIR "/full/libvelkor_graphics.so", library);
        fs::permissions(library, fs::perms(0755));
    }
    void TearDown() override {
        loader_calls::before_open = nullptr;
        loader_calls::after_open = nullptr;
        InProcessHost::TearDown();
    }
    fs::path library;
};

// The child that runs a body in a process of its own ends without the
// fixture's tear-down: what its set-up made goes when the body ends.
struct RemovedAtEnd {
    const fs::path& folder;
    ~RemovedAtEnd() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

TEST_F(BuildLibrary, IsLoadedAsJudgedAndItsNameIsHandedToNoOtherProgram) {
    // The module loads its assets table once in a process: this run must be
    // the process's first (and the copy loaded must not stay for later tests).
    test_support::in_own_process([&] {
        const RemovedAtEnd removed{dir};
        const std::string judged = fs::canonical(library).string();
        const fs::path other = dir / "other build.so";
        fs::copy_file(VELKOR_STAND_IN_GRAPHICS_DIR "/other_fingerprint/libvelkor_graphics.so", other);
        bool swapped = false;
        std::vector<std::string> opened;
        loader_calls::before_open = [&](const char* file) {
            const std::string name = file;
            if (name == judged || name.rfind(velkor::kHeldFilePrefix, 0) == 0) opened.push_back(name);
            if (!swapped && !opened.empty()) {
                fs::rename(other, judged);
                swapped = true;
            }
        };
        const Played played = play({{5, 0, 0}});
        loader_calls::before_open = nullptr;
        ASSERT_TRUE(swapped) << "the build's library was not loaded by its path nor by a descriptor";
        EXPECT_EQ(played.status, headless::kExitFinished) << played.output;
        EXPECT_NE(played.output.find("runtime library: " + judged + "\n"), std::string::npos) << played.output;
        // The host's table and the module's assets table, each by the
        // descriptor's name, never by the path.
        EXPECT_EQ(std::count(opened.begin(), opened.end(), judged), 0) << "loaded by its path";
        EXPECT_GE(opened.size(), 2u) << "the assets table did not load the library the host judged";

        EXPECT_EQ(getenv("VELKOR_RUNTIME_LIBRARY_PATH"), nullptr);
        const test_support::ProgramRun child =
            test_support::run_program({"sh", "-c", "echo \"library: ${VELKOR_RUNTIME_LIBRARY_PATH-unset}\""});
        EXPECT_EQ(child.output, "library: unset\n") << "a program the host starts inherits the name";
    });
}

// The stand-in's own drawing entries are looked up on the library loaded,
// not by its path: its file replaced by an identical rebuild right after the
// host's table loaded it, the host still draws and writes its files.
TEST_F(BuildLibrary, DrawsWithTheLibraryLoadedWhenItsFileIsReplacedAfterwards) {
    // The assets table would keep this copy for the rest of the process.
    test_support::in_own_process([&] {
        const RemovedAtEnd removed{dir};
        const fs::path rebuilt = dir / "rebuilt.so";
        fs::copy_file(library, rebuilt);
        bool replaced = false;
        loader_calls::after_open = [&](const char* file) {
            if (replaced || std::string(file).rfind(velkor::kHeldFilePrefix, 0) != 0) return;
            fs::rename(rebuilt, library);
            replaced = true;
        };
        const Played played = play({{5, 0, 0}});
        loader_calls::after_open = nullptr;
        EXPECT_TRUE(replaced);
        EXPECT_EQ(played.status, headless::kExitFinished) << played.output;
        EXPECT_EQ(played.output.find("does not draw"), std::string::npos) << played.output;
        EXPECT_TRUE(fs::exists(out / "first_run.png")) << played.output;
    });
}

// A TMPDIR that others could swap the run's folder in is refused before the
// runtime library is loaded (which runs its code).
TEST_F(BuildLibrary, IsNotLoadedWhereTmpdirIsRefused) {
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all);
    setenv("TMPDIR", (dir / "shared").c_str(), 1);
    const std::string judged = fs::canonical(library).string();
    std::vector<std::string> opened;
    loader_calls::before_open = [&](const char* file) { opened.push_back(file); };
    const Played played = play({{5, 0, 0}});
    loader_calls::before_open = nullptr;
    EXPECT_EQ(played.status, headless::kExitCannotRun) << played.output;
    for (const std::string& file : opened) {
        EXPECT_TRUE(file != judged && file.rfind(velkor::kHeldFilePrefix, 0) != 0) << "loaded " << file;
    }
}

}  // namespace

#endif
