// Where the graphics runtime library is looked for, and in which order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "runtime/runtime_bridge/dynamic_library.hpp"
#include "support/temporary_folder.hpp"

namespace {

using velkor::runtime_library_candidate_paths_for;

using CandidatePaths = BridgeState;

// Appends the directory string and subfolder with no separator, so dir must end in '/'. Order is
// name-major: "/opt/" gives the three bin, bin/Release and bin/Debug paths for
// libvelkor_graphics.so, then the same three for velkor_graphics.so.
std::vector<std::string> build_outputs(const std::string& dir) {
    std::vector<std::string> out;
    for (const char* name : {"libvelkor_graphics.so", "velkor_graphics.so"}) {
        for (const char* sub : {"runtime/build/bin/", "runtime/build/bin/Release/", "runtime/build/bin/Debug/"}) {
            out.push_back(dir + sub + name);
        }
    }
    return out;
}

// Expected head of the list for /opt/app/bin/host: the two names beside the executable, then the
// explicit paths in order, then six build outputs for each of the four directories from
// /opt/app/bin/ up to /, then the two bare names. With no explicit paths that is 2 + 24 + 2 = 28
// entries.
std::vector<std::string> expected_start(const std::vector<std::string>& explicit_paths) {
    std::vector<std::string> out = {"/opt/app/bin/libvelkor_graphics.so", "/opt/app/bin/velkor_graphics.so"};
    out.insert(out.end(), explicit_paths.begin(), explicit_paths.end());
    for (const char* dir : {"/opt/app/bin/", "/opt/app/", "/opt/", "/"}) {
        auto six = build_outputs(dir);
        out.insert(out.end(), six.begin(), six.end());
    }
    out.push_back("libvelkor_graphics.so");
    out.push_back("velkor_graphics.so");
    return out;
}

// Everything after the bare names comes from the build-time source tree and is
// listed only when it exists.
void expect_list(const std::vector<std::string>& actual, const std::vector<std::string>& start) {
    // Guards the slice below, which would otherwise read past the end of a short list.
    ASSERT_GE(actual.size(), start.size());
    // Only the leading entries must match exactly; what follows them depends on what exists on
    // this machine.
    EXPECT_EQ(std::vector<std::string>(actual.begin(), actual.begin() + start.size()), start);
    for (std::size_t i = start.size(); i < actual.size(); ++i) {
        // Any entry after the expected head must name a file that exists.
        EXPECT_TRUE(velkor::runtime_library_candidate_exists(actual[i])) << actual[i];
    }
}

TEST_F(CandidatePaths, ExecutableInKnownDirectoryWithoutVariables) {
    // Both variables are cleared so that no explicit path enters the list.
    unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    expect_list(runtime_library_candidate_paths_for(std::string("/opt/app/bin/host")), expected_start({}));
}

TEST_F(CandidatePaths, ExplicitPathsComeAfterTheExecutableDirectoryLibraryPathFirst) {
    setenv("VELKOR_RUNTIME_LIBRARY_PATH", "/x/lib.so", 1);
    // The library-path variable is listed before the DLL-path variable, as in the expected order.
    setenv("VELKOR_RUNTIME_DLL_PATH", "~/y.so", 1);  // used as given, no expansion
    expect_list(runtime_library_candidate_paths_for(std::string("/opt/app/bin/host")),
                expected_start({"/x/lib.so", "~/y.so"}));
}

TEST_F(CandidatePaths, DeepExecutableDirectorySearchesSixDirectories) {
    unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    // Seven directories lie above host, but the walk covers only six, from /a/b/c/d/e/f/g/ up to
    // /a/b/, so /a/ and / give no build outputs.
    const auto list = runtime_library_candidate_paths_for(std::string("/a/b/c/d/e/f/g/host"));
    std::vector<std::string> start = {"/a/b/c/d/e/f/g/libvelkor_graphics.so", "/a/b/c/d/e/f/g/velkor_graphics.so"};
    for (const char* dir : {"/a/b/c/d/e/f/g/", "/a/b/c/d/e/f/", "/a/b/c/d/e/", "/a/b/c/d/", "/a/b/c/", "/a/b/"}) {
        auto six = build_outputs(dir);
        start.insert(start.end(), six.begin(), six.end());
    }
    start.push_back("libvelkor_graphics.so");
    start.push_back("velkor_graphics.so");
    expect_list(list, start);
}

TEST_F(CandidatePaths, UnknownExecutableKeepsOnlyExplicitAndBareNames) {
    // A variable that is set to an empty string still adds an empty-string candidate, which leads
    // the expected list.
    setenv("VELKOR_RUNTIME_LIBRARY_PATH", "", 1);  // set but empty still counts
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    // With no executable known, there are no beside-program or ancestor entries, only explicit
    // paths and bare names.
    expect_list(runtime_library_candidate_paths_for(std::nullopt), {"", "libvelkor_graphics.so", "velkor_graphics.so"});
    // A bare file name has no parent directory either.
    expect_list(runtime_library_candidate_paths_for(std::string("host")),
                {"", "libvelkor_graphics.so", "velkor_graphics.so"});
}

// The build-time source tree comes last, after the bare names, and lists only
// the files it holds, in the order of the build outputs.
TEST_F(CandidatePaths, SourceTreeFallbackComesLastWithWhatExists) {
    unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    const test_support::TemporaryFolder tree("source_tree");
    ASSERT_FALSE(tree.path().empty());
    const std::string root = tree.path().string() + "/";
    // Only two of the six build outputs are created, and in the reverse of the order expected, so
    // the result must follow build-output order rather than creation order.
    for (const char* file : {"runtime/build/bin/velkor_graphics.so", "runtime/build/bin/Debug/libvelkor_graphics.so"}) {
        std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
        // An empty file is enough, since only existence is checked.
        std::ofstream(root + file) << "";
    }
    std::vector<std::string> expected = expected_start({});
    // Debug/libvelkor_graphics.so comes before bin/velkor_graphics.so because all
    // libvelkor_graphics.so outputs precede the velkor_graphics.so ones.
    expected.push_back(root + "runtime/build/bin/Debug/libvelkor_graphics.so");
    expected.push_back(root + "runtime/build/bin/velkor_graphics.so");
    std::vector<std::string> actual;
    const std::string executable = "/opt/app/bin/host";
    // Unlike runtime_library_candidate_paths_for, this takes the source tree as an argument and
    // yields candidates whose path field is read here.
    for (auto& candidate : velkor::runtime_library_candidates_for(executable, tree.path().string())) {
        actual.push_back(candidate.path);
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(CandidatePaths, RunningExecutableDirectoryComesFirst) {
    unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    // Without arguments the list is built for the running test executable.
    const auto list = velkor::runtime_library_candidate_paths();
    ASSERT_GE(list.size(), 2u);
    // The first entry is the library name beside the running executable, so it must be absolute.
    EXPECT_NE(list[0].find("/libvelkor_graphics.so"), std::string::npos);
    EXPECT_EQ(list[0][0], '/');
}

}  // namespace
