// Which libraries the search loads: one that only this user or root could
// have put where it was found (beside the program, under an ancestor's
// runtime/build/bin, under the build-time source tree) is loaded, one that
// another user could have planted or replaced is passed over with its reason,
// and what is loaded is the very file that was judged.
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "name_service.hpp"
#include "runtime/common/build_identity.hpp"
#include "runtime/runtime_bridge/checked_library_file.hpp"
#include "runtime/runtime_bridge/dynamic_library.hpp"
#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "runtime/runtime_bridge/library_identity.hpp"
#include "stand_in.hpp"
#include "support/loader_calls.hpp"
#include "support/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;
using velkor::VelkorGraphicsApi;

constexpr uid_t kAnotherUser = 65534;

// A host copied to <T>/p/q/build/host, so that <T>/p is the ancestor two
// folders up whose runtime/build/bin... may hold a copy of the stand-in; the
// build-time source tree is <T>/src.
struct Layout {
    fs::path top;         // <T>
    fs::path ancestor;    // <T>/p
    fs::path executable;  // <T>/p/q/build/host
    fs::path source;      // <T>/src
    fs::path elsewhere;   // <T>/elsewhere: where links lead
    fs::path library;     // the copy
    fs::path at(const char* relative) const { return ancestor / relative; }
};

void give_away(const fs::path& entry) {
    EXPECT_EQ(lchown(entry.c_str(), kAnotherUser, kAnotherUser), 0) << entry;
}

void give_to_another_group(const fs::path& entry) {
    EXPECT_EQ(lchown(entry.c_str(), static_cast<uid_t>(-1), kAnotherUser), 0) << entry;
}

void add_permissions(const fs::path& entry, fs::perms perms) {
    fs::permissions(entry, perms, fs::perm_options::add);
}

// The library writable by its group, this user's own group.
void group_writable(const Layout& l) { add_permissions(l.library, fs::perms::group_write); }

std::string this_users_name() {
    std::vector<char> buffer(16384);
    passwd entry{}, *user = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) return {};
    return user->pw_name;
}

// Moves the entry to <T>/elsewhere and leaves a link (of this user) in its place.
fs::path behind_link(const fs::path& entry, const Layout& layout) {
    const fs::path target = layout.elsewhere / entry.filename();
    fs::rename(entry, target);
    fs::create_symlink(target, entry);
    return target;
}

// An access ACL that lets another user write the file, while its group bits
// (the ACL's mask) are the only sign of it in the mode.
void let_another_user_write(const fs::path& entry) {
    struct Item {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
    const Item items[] = {{kUserObj, 7, ~0u}, {kUser, 6, kAnotherUser}, {kGroupObj, 5, ~0u}, {kMask, 7, ~0u},
                          {kOther, 5, ~0u}};
    std::vector<char> blob(4 + sizeof items);
    const std::uint32_t version = 2;
    std::memcpy(blob.data(), &version, 4);
    std::memcpy(blob.data() + 4, items, sizeof items);
    if (setxattr(entry.c_str(), "system.posix_acl_access", blob.data(), blob.size(), 0) != 0) {
        GTEST_SKIP() << "no access ACLs on this file system: " << std::strerror(errno);
    }
}

enum class Place { kBuildOutput, kBesideTheProgram, kSourceTree };

struct Row {
    const char* name;
    Place place;
    const char* folder;     // of the copy, under the ancestor (build output) or the source tree
    bool gives_away;        // hands something to another user or group: needs root
    bool named_explicitly;  // VELKOR_RUNTIME_LIBRARY_PATH names the copy
    std::function<void(const Layout&)> arrange;
    const char* reason;     // why the copy is passed over; null when it is loaded
};

const Row kRows[] = {
    {"FileOfThisUserOrRoot", Place::kBuildOutput, "runtime/build/bin", false, false, [](const Layout&) {}, nullptr},
    {"FileOfAnotherUser", Place::kBuildOutput, "runtime/build/bin", true, false,
     [](const Layout& l) { give_away(l.library); }, "libvelkor_graphics.so is another user's: uid 65534"},
    {"FolderBetweenOfAnotherUser", Place::kBuildOutput, "runtime/build/bin", true, false,
     [](const Layout& l) { give_away(l.at("runtime/build")); }, "runtime/build is another user's: uid 65534"},
    {"DebugFolderOfAnotherUser", Place::kBuildOutput, "runtime/build/bin/Debug", true, false,
     [](const Layout& l) { give_away(l.at("runtime/build/bin/Debug")); }, "Debug is another user's: uid 65534"},
    {"FolderWritableByOthers", Place::kBuildOutput, "runtime/build/bin", false, false,
     [](const Layout& l) { add_permissions(l.at("runtime/build/bin"), fs::perms::others_write); },
     "runtime/build/bin is writable by others"},
    {"FileWritableByOthers", Place::kBuildOutput, "runtime/build/bin/Release", false, false,
     [](const Layout& l) { add_permissions(l.library, fs::perms::others_write); },
     "libvelkor_graphics.so is writable by others"},
    // Root's group has no other member here, as a user's own private group.
    {"GroupWritableToThisUsersPrivateGroup", Place::kBuildOutput, "runtime/build/bin/Release", false, false,
     [](const Layout& l) {
         for (const char* folder : {"runtime", "runtime/build", "runtime/build/bin", "runtime/build/bin/Release"}) {
             add_permissions(l.at(folder), fs::perms::group_write);
         }
         add_permissions(l.library, fs::perms::group_write);
     },
     nullptr},
    // What another name-service source says about the group counts too: a
    // second entry of the group that lists another member, an account whose
    // own group it is.
    {"GroupWritableToAGroupASecondEntryGivesAnotherMember", Place::kBuildOutput, "runtime/build/bin", false,
     false,
     [](const Layout& l) {
         group_writable(l);
         name_service::added_groups = {{"second", getegid(), {"nobody"}}};
     },
     "libvelkor_graphics.so is writable by others"},
    {"GroupWritableToAGroupThatAnotherSourcesAccountHas", Place::kBuildOutput, "runtime/build/bin", false, false,
     [](const Layout& l) {
         group_writable(l);
         name_service::added_accounts = {{"elsewhere", 1234, getegid()}};
     },
     "libvelkor_graphics.so is writable by others"},
    {"GroupWritableToAGroupWhoseSecondEntryListsOnlyThisUser", Place::kBuildOutput, "runtime/build/bin", false,
     false,
     [](const Layout& l) {
         group_writable(l);
         name_service::added_groups = {{"second", getegid(), {this_users_name()}}};
     },
     nullptr},
    {"FileWritableByAnotherGroup", Place::kBuildOutput, "runtime/build/bin", true, false,
     [](const Layout& l) {
         give_to_another_group(l.library);
         add_permissions(l.library, fs::perms::group_write);
     },
     "libvelkor_graphics.so is writable by others"},
    {"FolderWritableByAnotherGroup", Place::kBuildOutput, "runtime/build/bin", true, false,
     [](const Layout& l) {
         give_to_another_group(l.at("runtime/build/bin"));
         add_permissions(l.at("runtime/build/bin"), fs::perms::group_write);
     },
     "runtime/build/bin is writable by others"},
    {"FileWritableThroughAnAcl", Place::kBuildOutput, "runtime/build/bin", false, false,
     [](const Layout& l) { let_another_user_write(l.library); }, "libvelkor_graphics.so is writable by others"},
    // Above the build output too: whoever may rename the ancestor's entries
    // can put another runtime/ there.
    {"AncestorWritableByOthers", Place::kBuildOutput, "runtime/build/bin", false, false,
     [](const Layout& l) { add_permissions(l.ancestor, fs::perms::others_write); }, "p is writable by others"},
    {"FolderAboveTheAncestorWritableByOthers", Place::kBuildOutput, "runtime/build/bin", false, false,
     [](const Layout& l) { add_permissions(l.top, fs::perms::others_write); }, "/t is writable by others"},
    // Sticky, as /tmp: others may add entries but not replace ours.
    // Whoever owns a sticky folder may rename what others put in it.
    {"StickySharedFolderOfAnotherUser", Place::kBuildOutput, "runtime/build/bin", true, false,
     [](const Layout& l) {
         give_away(l.at("runtime/build"));
         add_permissions(l.at("runtime/build"), fs::perms::all | fs::perms::sticky_bit);
     },
     "runtime/build is another user's: uid 65534"},
    {"AncestorSharedButSticky", Place::kBuildOutput, "runtime/build/bin", false, false,
     [](const Layout& l) { add_permissions(l.ancestor, fs::perms::all | fs::perms::sticky_bit); }, nullptr},
    {"ExplicitPathInFolderOfAnotherUser", Place::kBuildOutput, "runtime/build/bin", true, true,
     [](const Layout& l) { give_away(l.at("runtime/build/bin")); }, nullptr},
    {"LinkOfAnotherUser", Place::kBuildOutput, "runtime/build/bin", true, false,
     [](const Layout& l) {
         behind_link(l.library, l);
         give_away(l.library);
     },
     "libvelkor_graphics.so is a link of another user's: uid 65534"},
    {"LinkOfThisUserToFileOfAnotherUser", Place::kBuildOutput, "runtime/build/bin", true, false,
     [](const Layout& l) { give_away(behind_link(l.library, l)); },
     "elsewhere/libvelkor_graphics.so is another user's: uid 65534"},
    // A link's own mode bits read rwx for everyone and mean nothing.
    {"LinkOfThisUserToFolderOfThisUser", Place::kBuildOutput, "runtime/build/bin", false, false,
     [](const Layout& l) { behind_link(l.at("runtime/build/bin"), l); }, nullptr},
    {"LinkUpAndBackDown", Place::kBuildOutput, "runtime/build/bin", false, false,
     [](const Layout& l) {
         fs::rename(l.at("runtime/build/bin"), l.elsewhere / "bin");
         fs::create_symlink("../../../elsewhere/bin", l.at("runtime/build/bin"));
     },
     nullptr},
    // Beside a copy of the program in a shared folder such as /tmp.
    {"BesideTheProgramInAStickySharedFolder", Place::kBesideTheProgram, nullptr, false, false,
     [](const Layout& l) { add_permissions(l.library.parent_path(), fs::perms::all | fs::perms::sticky_bit); },
     nullptr},
    {"BesideTheProgramAnotherUsersFileInAStickySharedFolder", Place::kBesideTheProgram, nullptr, true, false,
     [](const Layout& l) {
         add_permissions(l.library.parent_path(), fs::perms::all | fs::perms::sticky_bit);
         give_away(l.library);
     },
     "build/libvelkor_graphics.so is another user's: uid 65534"},
    {"BesideTheProgramInANonStickySharedFolder", Place::kBesideTheProgram, nullptr, false, false,
     [](const Layout& l) { add_permissions(l.library.parent_path(), fs::perms::all); },
     "q/build is writable by others"},
    {"SourceTreeFallback", Place::kSourceTree, "runtime/build/bin/Debug", false, false, [](const Layout&) {},
     nullptr},
    {"SourceTreeFallbackFileOfAnotherUser", Place::kSourceTree, "runtime/build/bin", true, false,
     [](const Layout& l) { give_away(l.library); }, "src/runtime/build/bin/libvelkor_graphics.so is another user's"},
    {"SourceTreeFallbackFolderWritableByOthers", Place::kSourceTree, "runtime/build/bin/Release", false, false,
     [](const Layout& l) { add_permissions(l.source / "runtime/build", fs::perms::others_write); },
     "src/runtime/build is writable by others"},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Makes the layout with a copy of the full stand-in where the row puts it,
// every folder and the copy of mode 0755 whatever the umask.
Layout make_layout(const fs::path& top, const Row& row) {
    Layout layout;
    layout.top = top;
    layout.ancestor = top / "p";
    layout.executable = layout.ancestor / "q" / "build" / "host";
    layout.source = top / "src";
    layout.elsewhere = top / "elsewhere";
    switch (row.place) {
    case Place::kBuildOutput:
        layout.library = layout.at(row.folder) / "libvelkor_graphics.so";
        break;
    case Place::kBesideTheProgram:
        layout.library = layout.executable.parent_path() / "libvelkor_graphics.so";
        break;
    case Place::kSourceTree:
        layout.library = layout.source / row.folder / "libvelkor_graphics.so";
        break;
    }
    for (const fs::path& folder : {layout.executable.parent_path(), layout.library.parent_path(), layout.elsewhere}) {
        fs::create_directories(folder);
        for (fs::path entry = folder; entry != top.parent_path(); entry = entry.parent_path()) {
            fs::permissions(entry, fs::perms(0755));
        }
    }
    fs::copy_file(stand_in_path("full"), layout.library);
    fs::permissions(layout.library, fs::perms(0755));
    return layout;
}

velkor::Result<VelkorGraphicsApi> load_for(const Layout& layout) {
    return velkor::load_first_candidate<VelkorGraphicsApi>(
        velkor::runtime_library_candidates_for(layout.executable.string(), layout.source.string()),
        VelkorGraphicsApi::load, VelkorGraphicsApi::from_library, "no candidate loaded");
}

class SearchedLibrary : public BridgeState, public ::testing::WithParamInterface<Row> {
protected:
    void TearDown() override {
        name_service::clear();
        BridgeState::TearDown();
    }
};

TEST_P(SearchedLibrary, LoadsOnlyACopyNoOtherUserCouldHavePlanted) {
    const Row& row = GetParam();
    if (row.gives_away && geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";

    const test_support::TemporaryFolder folder("searched_library");
    ASSERT_FALSE(folder.path().empty());
    // The folder above the layout is the run's own: leave it closed to others.
    const Layout layout = make_layout(folder.path() / "t", row);
    unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    if (row.named_explicitly) setenv("VELKOR_RUNTIME_LIBRARY_PATH", layout.library.c_str(), 1);
    row.arrange(layout);
    if (::testing::Test::IsSkipped()) return;
    const std::string planted = fs::canonical(layout.library).string();

    auto api = load_for(layout);
    if (row.reason == nullptr) {
        ASSERT_TRUE(api) << api.error();
        EXPECT_EQ(api->path(), planted);
    } else {
        EXPECT_FALSE(api && api->path() == planted) << "loaded the planted copy";
        EXPECT_FALSE(library_is_mapped(planted));
        ASSERT_FALSE(api);
        EXPECT_NE(api.error().find(std::string(row.reason)), std::string::npos) << api.error();
        EXPECT_EQ(api.error().rfind("passed over the velkor_graphics runtime library ", 0), 0u) << api.error();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchedLibrary, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The file judged is the file loaded: a copy swapped in under the judged
// path afterwards (a rename over it, as another user with write access to the
// folder could do between the two steps) is not what the loader maps.
TEST(CheckedLibraryFile, LoadsTheFileJudgedNotOneSwappedInAfterwards) {
    const test_support::TemporaryFolder folder("checked_library_file");
    ASSERT_FALSE(folder.path().empty());
    const fs::path path = folder.path() / "libvelkor_graphics.so";
    fs::copy_file(stand_in_path("full"), path);
    fs::permissions(path, fs::perms(0755));

    velkor::CheckedOpening opening = velkor::open_checked_library_file(path.string());
    ASSERT_TRUE(opening.file) << opening.reason;
    const fs::path swapped = folder.path() / "swapped.so";
    fs::copy_file(stand_in_path("other_fingerprint"), swapped);
    fs::rename(swapped, path);

    auto library = velkor::Library::load_opened(opening.file->fd(), opening.file->path());
    ASSERT_TRUE(library) << library.error();
    auto fingerprint = velkor::read_graphics_runtime_string(*library, path.string(), velkor::kBuildFingerprintSymbol,
                                                            velkor::kBuildFingerprintLabel);
    ASSERT_TRUE(fingerprint) << fingerprint.error();
    EXPECT_EQ(*fingerprint, velkor::compiled_build_fingerprint().value_or(""));
}

// Between judging and loading, another user with write access to a folder
// on the way could rename their own file over the one judged; here the test
// does it, in the instant before the search hands the file to the loader.
// The search loads the file it judged all the same.
TEST(CheckedLibraryFile, TheSearchLoadsTheFileJudgedWhenItIsSwappedBeforeTheLoad) {
    const test_support::TemporaryFolder folder("searched_library_swap");
    ASSERT_FALSE(folder.path().empty());
    const Row plain{"Plain", Place::kBuildOutput, "runtime/build/bin", false, false, nullptr, nullptr};
    const Layout layout = make_layout(folder.path() / "t", plain);
    const std::string judged = fs::canonical(layout.library).string();
    const fs::path swapped = folder.path() / "swapped.so";
    fs::copy_file(stand_in_path("other_fingerprint"), swapped);
    int swaps = 0;
    loader_calls::before_open = [&](const char* file) {
        const std::string name = file;
        if (swaps == 0 && (name == judged || name.rfind(velkor::kHeldFilePrefix, 0) == 0)) {
            fs::rename(swapped, judged);
            ++swaps;
        }
    };
    const test_support::SavedEnvironment environment;
    unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
    unsetenv("VELKOR_RUNTIME_DLL_PATH");
    auto api = load_for(layout);
    loader_calls::before_open = nullptr;
    EXPECT_EQ(swaps, 1) << "the file was not swapped";
    ASSERT_TRUE(api) << "the file swapped in was loaded: " << api.error();
    EXPECT_EQ(api->path(), judged);
}

// Descriptor numbers come back after a load closed them; the loader must not
// take a later file at the same number for the library loaded through it.
TEST(CheckedLibraryFile, ASecondFileAtTheSameDescriptorNumberIsLoadedItself) {
    const test_support::TemporaryFolder folder("checked_library_file");
    ASSERT_FALSE(folder.path().empty());
    std::vector<fs::path> copies;
    for (const char* variant : {"full", "other_fingerprint"}) {
        copies.push_back(folder.path() / (std::string(variant) + ".so"));
        fs::copy_file(stand_in_path(variant), copies.back());
    }
    std::vector<std::string> fingerprints;
    std::vector<velkor::Library> kept;  // both stay loaded, the first under its /proc name
    for (const fs::path& copy : copies) {
        velkor::CheckedOpening opening = velkor::open_checked_library_file(copy.string());
        ASSERT_TRUE(opening.file) << opening.reason;
        auto library = velkor::Library::load_opened(opening.file->fd(), copy.string());
        ASSERT_TRUE(library) << library.error();
        auto fingerprint = velkor::read_graphics_runtime_string(
            *library, copy.string(), velkor::kBuildFingerprintSymbol, velkor::kBuildFingerprintLabel);
        ASSERT_TRUE(fingerprint) << fingerprint.error();
        fingerprints.push_back(*fingerprint);
        kept.push_back(std::move(*library));
    }
    EXPECT_NE(fingerprints[0], fingerprints[1]);
}

// The loader knows a library by every name it was opened under. A library
// loaded twice, through two descriptors, keeps the second name after that
// descriptor is closed; a later file given the same number is loaded itself.
TEST(CheckedLibraryFile, AFileAtTheNumberOfAnEarlierSecondLoadIsLoadedItself) {
    const test_support::TemporaryFolder folder("checked_library_file");
    ASSERT_FALSE(folder.path().empty());
    const fs::path first = folder.path() / "full.so", later = folder.path() / "other_fingerprint.so";
    fs::copy_file(stand_in_path("full"), first);
    fs::copy_file(stand_in_path("other_fingerprint"), later);
    auto fingerprint_of = [](const velkor::Library& library) {
        auto read = velkor::read_graphics_runtime_string(library, "", velkor::kBuildFingerprintSymbol,
                                                         velkor::kBuildFingerprintLabel);
        return read ? *read : read.error();
    };

    std::vector<velkor::Library> kept;
    for (int load = 0; load < 2; ++load) {
        velkor::CheckedOpening opening = velkor::open_checked_library_file(first.string());
        ASSERT_TRUE(opening.file) << opening.reason;
        auto library = velkor::Library::load_opened(opening.file->fd(), first.string());
        ASSERT_TRUE(library) << library.error();
        kept.push_back(std::move(*library));
    }  // the second opening's descriptor is closed here
    kept.pop_back();

    velkor::CheckedOpening opening = velkor::open_checked_library_file(later.string());
    ASSERT_TRUE(opening.file) << opening.reason;
    auto library = velkor::Library::load_opened(opening.file->fd(), later.string());
    ASSERT_TRUE(library) << library.error();
    EXPECT_NE(fingerprint_of(*library), fingerprint_of(kept.front()))
        << "the later file's load returned the library loaded before it";
}

// The bare names are the loader's to find (LD_LIBRARY_PATH, its cache, the
// system folders), wherever the command was typed; a copy in the current
// folder, where the loader never looks, is not loaded. LD_LIBRARY_PATH is read
// when a process starts, so each row runs in a process of its own.
struct BareNameRow {
    const char* name;
    bool on_library_path;    // LD_LIBRARY_PATH names the folder of the copy
    bool in_current_folder;  // the copy lies in the current folder
};

class BareNames : public BridgeState, public ::testing::WithParamInterface<BareNameRow> {};

TEST_P(BareNames, GoThroughTheLoadersOwnSearch) {
    const BareNameRow& row = GetParam();
    // The child runs this test again up to the body; it takes the parent's
    // folder, named in the environment, instead of making one it would leave.
    constexpr const char* kFolderVariable = "BARE_NAMES_TEST_FOLDER";
    std::optional<test_support::TemporaryFolder> made;
    fs::path top;
    if (const char* given = getenv(kFolderVariable)) {
        top = given;
    } else {
        made.emplace("bare_names");
        ASSERT_FALSE(made->path().empty());
        top = made->path();
        const Row elsewhere{"Elsewhere", Place::kBuildOutput, "not/searched", false, false, nullptr, nullptr};
        make_layout(top / "t", elsewhere);
        fs::create_directories(top / "installed");
        fs::copy_file(stand_in_path("full"), top / "installed" / "libvelkor_graphics.so");
        setenv(kFolderVariable, top.c_str(), 1);
        if (row.on_library_path) setenv("LD_LIBRARY_PATH", (top / "installed").c_str(), 1);
    }
    const fs::path installed = top / "installed";
    const Layout layout{top / "t", top / "t/p", top / "t/p/q/build/host", top / "t/src", top / "t/elsewhere", {}};
    test_support::in_own_process([&] {
        unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
        ASSERT_EQ(chdir((row.in_current_folder ? installed : layout.elsewhere).c_str()), 0);
        const std::string expected = fs::canonical(installed / "libvelkor_graphics.so").string();
        auto api = load_for(layout);
        if (row.on_library_path) {
            ASSERT_TRUE(api) << api.error();
            EXPECT_EQ(api->path(), expected);
        } else {
            EXPECT_FALSE(api) << "loaded " << api->path();
            EXPECT_FALSE(library_is_mapped(expected));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, BareNames,
                         ::testing::Values(BareNameRow{"OnTheLibraryPathTypedElsewhere", true, false},
                                           BareNameRow{"OnTheLibraryPathTypedThere", true, true},
                                           BareNameRow{"OnlyInTheCurrentFolder", false, true}),
                         [](const ::testing::TestParamInfo<BareNameRow>& info) {
                             return std::string(info.param.name);
                         });

// Root's files are trusted by every user: an ordinary user loads the build
// output that root made, and passes over one that a third user made.
TEST(SearchedLibraryAsAnotherUser, TrustsRootsFilesAndNoOneElses) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    // Under /tmp, which every user can reach; the run's TMPDIR may be closed.
    const test_support::TemporaryFolder folder("searched_library_root", "/tmp");
    ASSERT_FALSE(folder.path().empty());
    fs::permissions(folder.path(), fs::perms(0755));
    const Row root_made{"RootMade", Place::kBuildOutput, "runtime/build/bin", false, false, nullptr, nullptr};
    const Layout layout = make_layout(folder.path() / "t", root_made);
    const std::string planted = fs::canonical(layout.library).string();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
        if (setgroups(0, nullptr) != 0 || setgid(kAnotherUser) != 0 || setuid(kAnotherUser) != 0) _exit(3);
        auto api = load_for(layout);
        _exit(api && api->path() == planted ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an ordinary user did not load root's build output";
}

}  // namespace
