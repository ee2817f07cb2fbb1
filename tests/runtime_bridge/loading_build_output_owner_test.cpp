// Which build outputs the candidate search loads: a library that another user
// could have planted under some ancestor's runtime/build/bin is passed over;
// one that only this user or root could have put there is loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "bridge_state.hpp"
#include "runtime/runtime_bridge/dynamic_library.hpp"
#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "stand_in.hpp"
#include "support/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;
using velkor::VelkorGraphicsApi;

constexpr uid_t kAnotherUser = 65534;

// A host copied to <T>/p/q/build/host, so that <T>/p is the ancestor two
// folders up whose runtime/build/bin... holds the planted stand-in copy.
struct Layout {
    fs::path ancestor;    // <T>/p
    fs::path executable;  // <T>/p/q/build/host
    fs::path elsewhere;   // <T>/elsewhere: where links lead
    fs::path library;     // the planted copy
    fs::path at(const char* relative) const { return ancestor / relative; }
};

void give_away(const fs::path& entry) {
    EXPECT_EQ(lchown(entry.c_str(), kAnotherUser, kAnotherUser), 0) << entry;
}

void add_permissions(const fs::path& entry, fs::perms perms) {
    fs::permissions(entry, perms, fs::perm_options::add);
}

// Moves the entry to <T>/elsewhere and leaves a link (of this user) in its place.
fs::path behind_link(const fs::path& entry, const Layout& layout) {
    const fs::path target = layout.elsewhere / entry.filename();
    fs::rename(entry, target);
    fs::create_symlink(target, entry);
    return target;
}

struct Row {
    const char* name;
    const char* folder;     // of the copy, under the ancestor
    bool gives_away;        // hands something to another user: needs root
    bool named_explicitly;  // VELKOR_RUNTIME_LIBRARY_PATH names the copy
    std::function<void(const Layout&)> arrange;
    bool loaded;
};

const Row kRows[] = {
    {"FileOfThisUserOrRoot", "runtime/build/bin", false, false, [](const Layout&) {}, true},
    {"FileOfAnotherUser", "runtime/build/bin", true, false, [](const Layout& l) { give_away(l.library); }, false},
    {"FolderBetweenOfAnotherUser", "runtime/build/bin", true, false,
     [](const Layout& l) { give_away(l.at("runtime/build")); }, false},
    {"DebugFolderOfAnotherUser", "runtime/build/bin/Debug", true, false,
     [](const Layout& l) { give_away(l.at("runtime/build/bin/Debug")); }, false},
    {"FolderWritableByOthers", "runtime/build/bin", false, false,
     [](const Layout& l) { add_permissions(l.at("runtime/build/bin"), fs::perms::others_write); }, false},
    {"FileWritableByOthers", "runtime/build/bin/Release", false, false,
     [](const Layout& l) { add_permissions(l.library, fs::perms::others_write); }, false},
    {"GroupWritableFoldersAndFileOfThisUser", "runtime/build/bin/Release", false, false,
     [](const Layout& l) {
         for (const char* folder : {"runtime", "runtime/build", "runtime/build/bin", "runtime/build/bin/Release"}) {
             add_permissions(l.at(folder), fs::perms::group_write);
         }
         add_permissions(l.library, fs::perms::group_write);
     },
     true},
    // The ancestor itself holds the executable; only what lies below it counts.
    {"AncestorWritableByOthers", "runtime/build/bin", false, false,
     [](const Layout& l) { add_permissions(l.ancestor, fs::perms::others_write); }, true},
    {"ExplicitPathInFolderOfAnotherUser", "runtime/build/bin", true, true,
     [](const Layout& l) { give_away(l.at("runtime/build/bin")); }, true},
    {"LinkOfAnotherUser", "runtime/build/bin", true, false,
     [](const Layout& l) {
         behind_link(l.library, l);
         give_away(l.library);
     },
     false},
    {"LinkOfThisUserToFileOfAnotherUser", "runtime/build/bin", true, false,
     [](const Layout& l) { give_away(behind_link(l.library, l)); }, false},
    // A link's own mode bits read rwx for everyone and mean nothing.
    {"LinkOfThisUserToFolderOfThisUser", "runtime/build/bin", false, false,
     [](const Layout& l) { behind_link(l.at("runtime/build/bin"), l); }, true},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BuildOutputOwner : public BridgeState, public ::testing::WithParamInterface<Row> {};

TEST_P(BuildOutputOwner, LoadsOnlyACopyNoOtherUserCouldHavePlanted) {
    const Row& row = GetParam();
    if (row.gives_away && geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";

    const test_support::TemporaryFolder folder("build_output_owner");
    ASSERT_FALSE(folder.path().empty());
    Layout layout;
    layout.ancestor = folder.path() / "p";
    layout.executable = layout.ancestor / "q" / "build" / "host";
    layout.elsewhere = folder.path() / "elsewhere";
    layout.library = layout.at(row.folder) / "libvelkor_graphics.so";
    fs::create_directories(layout.executable.parent_path());
    fs::create_directories(layout.library.parent_path());
    fs::create_directories(layout.elsewhere);
    // Modes of their own, whatever the umask.
    for (fs::path entry = layout.library.parent_path(); entry != folder.path(); entry = entry.parent_path()) {
        fs::permissions(entry, fs::perms(0755));
    }
    fs::permissions(layout.elsewhere, fs::perms(0755));
    fs::copy_file(stand_in_path("full"), layout.library);
    fs::permissions(layout.library, fs::perms(0755));

    unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    if (row.named_explicitly) setenv("VELKOR_RUNTIME_LIBRARY_PATH", layout.library.c_str(), 1);
    row.arrange(layout);
    const std::string planted = fs::canonical(layout.library).string();

    auto api = velkor::load_first_candidate<VelkorGraphicsApi>(
        velkor::runtime_library_candidates_for(layout.executable.string()), VelkorGraphicsApi::load,
        "no candidate loaded");
    if (row.loaded) {
        ASSERT_TRUE(api) << api.error();
        EXPECT_EQ(api->path(), planted);
    } else {
        EXPECT_FALSE(api && api->path() == planted) << "loaded the planted copy";
        EXPECT_FALSE(library_is_mapped(planted));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BuildOutputOwner, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
