// Renaming without replacing: a clash leaves both files as they were, and
// paths with a NUL byte are refused before the file system is asked.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge_state.hpp"
#include "runtime/runtime_bridge/atomic_rename.hpp"
#include "support/temporary_folder.hpp"

namespace {

using namespace velkor;

// Turns a Result into text for comparison: "<ok>" stands in for a success, so an unexpected
// success shows up as a readable mismatch and error() is only read on a failure.
template <class T>
std::string error_of(const Result<T>& r) {
    return r.ok() ? "<ok>" : r.error();
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using HostGraphicsHelpers = BridgeState;

TEST_F(HostGraphicsHelpers, AtomicRenameNoReplace) {
    const test_support::TemporaryFolder folder("rename");
    ASSERT_FALSE(folder.path().empty());
    const auto& dir = folder.path();
    const auto source = dir / "take.mp4.tmp";
    const auto destination = dir / "take.mp4";
    { std::ofstream(source) << "new"; }
    { std::ofstream(destination) << "old"; }

    const auto clash = atomic_rename_no_replace(source.string(), destination.string());
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "atomic no-replace rename " + source.string() + " -> " + destination.string() +
                                 " failed: " + std::strerror(EEXIST));
    EXPECT_EQ(read_file(source), "new");
    EXPECT_EQ(read_file(destination), "old");

    // With the destination gone, the same call now succeeds. It moves the file, so the source
    // disappears and the destination holds "new".
    std::filesystem::remove(destination);
    EXPECT_TRUE(atomic_rename_no_replace(source.string(), destination.string()));
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_EQ(read_file(destination), "new");

    // The (pointer, length) string constructor keeps the trailing NUL; a plain literal would end
    // at it. Each path is checked apart, so the message names which one held the NUL.
    EXPECT_EQ(error_of(atomic_rename_no_replace(std::string("a\0", 2), "b")), "recording source path contains NUL");
    EXPECT_EQ(error_of(atomic_rename_no_replace("a", std::string("b\0", 2))),
              "recording destination path contains NUL");
}

}  // namespace
