// Loading the host graphics table: identity checks, required and optional
// entries, the candidate search, and closing the library.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "runtime/common/build_identity.hpp"
#include "runtime/runtime_bridge/host_graphics_api.hpp"
#include "stand_in.hpp"
#include "support/temporary_folder.hpp"

namespace {

using velkor::VelkorGraphicsApi;

using HostGraphicsLoad = BridgeState;

// Resolves the path through std::filesystem, which throws when the path does not exist, so it is
// only given existing files. api->path() and error messages carry this canonical form.
std::string canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

// Substitutes the first {} only. Text without a placeholder comes back unchanged, as for the cases
// expected to load.
std::string replace_path(std::string text, const std::string& path) {
    const auto at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

TEST_F(HostGraphicsLoad, IdentityAndEntryChecks) {
    const std::string fingerprint(velkor::compiled_build_fingerprint_text());
    struct Case {
        const char* variant;
        std::string expected;  // message with {} for the canonical path; empty: loads
    };
    const std::vector<Case> cases{
        {"full", ""},
        {"no_load_font", ""},
        {"abi5", "incompatible velkor graphics runtime {}: expected ABI 4, found 5"},
        {"no_abi_version", "incompatible velkor graphics runtime {}: missing ABI version"},
        {"other_fingerprint", "toolchain build fingerprint mismatch: velkor is '" + fingerprint +
                                  "' but {} is '0000000000000000000000000000000000000000000000000000000000000000'"},
        {"other_release", "toolchain release mismatch: velkor is 'nightly-20261002-379' but {} is "
                          "'nightly-20250101-001'"},
        {"no_release_id", "incompatible velkor graphics runtime {}: missing release identity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string path = canonical(stand_in_path(c.variant));
        {
            auto api = VelkorGraphicsApi::load(stand_in_path(c.variant));
            if (c.expected.empty()) {
                ASSERT_TRUE(api) << api.error();
                EXPECT_EQ(api->path(), path);
                EXPECT_TRUE(library_is_mapped(path));
            } else {
                ASSERT_FALSE(api);
                EXPECT_EQ(api.error(), replace_path(c.expected, path));
                EXPECT_FALSE(library_is_mapped(path)) << "closed before the message is returned";
            }
        }
        EXPECT_FALSE(library_is_mapped(path)) << "dropping the table closes its library";
    }
}

TEST_F(HostGraphicsLoad, MissingRequiredEntryNamesTheSymbol) {
    auto api = VelkorGraphicsApi::load(stand_in_path("no_sleep_ms"));
    ASSERT_FALSE(api);
    // The error begins with the missing symbol's name and then carries the dynamic loader's own
    // text, which here includes "undefined symbol".
    EXPECT_EQ(api.error().rfind("failed to resolve symbol velkor_sleep_ms: ", 0), 0u) << api.error();
    EXPECT_NE(api.error().find("undefined symbol"), std::string::npos) << api.error();
}

TEST_F(HostGraphicsLoad, ReleaseIdentityIsComparedAfterTrimmingButFingerprintCaseMatters) {
    StandIn stand_in;
    // Surrounding spaces and a trailing newline are trimmed before the release identity is
    // compared, so this load succeeds.
    stand_in.set_release_id("  nightly-20261002-379\n");
    EXPECT_TRUE(VelkorGraphicsApi::load(stand_in.path()));
    std::string upper(velkor::compiled_build_fingerprint_text());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Runs only when upper-casing changes the fingerprint, that is, when it holds letters. The
    // differently cased fingerprint is then refused.
    if (upper != velkor::compiled_build_fingerprint_text()) {
        stand_in.set_build_fingerprint(upper.c_str());
        auto api = VelkorGraphicsApi::load(stand_in.path());
        ASSERT_FALSE(api);
        EXPECT_EQ(api.error().rfind("toolchain build fingerprint mismatch", 0), 0u);
    }
}

TEST_F(HostGraphicsLoad, PathThatCannotBeCanonicalisedIsUsedAsGiven) {
    // The path does not exist, so it cannot be made canonical, and the message shows it exactly as
    // passed.
    auto api = VelkorGraphicsApi::load("/nonexistent/libvelkor_graphics.so");
    ASSERT_FALSE(api);
    EXPECT_EQ(api.error().rfind("failed to load dynamic library /nonexistent/libvelkor_graphics.so: ", 0), 0u);
}

void set_explicit_paths(const std::string& first, const std::string& second) {
    setenv("VELKOR_RUNTIME_LIBRARY_PATH", first.c_str(), 1);
    setenv("VELKOR_RUNTIME_DLL_PATH", second.c_str(), 1);
}

TEST_F(HostGraphicsLoad, DefaultSkipsACandidateThatFailsTheFingerprintCheck) {
    set_explicit_paths(stand_in_path("other_fingerprint"), stand_in_path("full"));
    // load_default tries VELKOR_RUNTIME_LIBRARY_PATH before VELKOR_RUNTIME_DLL_PATH, and it moves
    // on when a candidate fails its identity check.
    auto api = VelkorGraphicsApi::load_default();
    ASSERT_TRUE(api) << api.error();
    EXPECT_EQ(api->path(), canonical(stand_in_path("full")));
}

TEST_F(HostGraphicsLoad, DefaultReportsTheLastFailureOrThatNothingExists) {
    set_explicit_paths("/nonexistent/a.so", "/nonexistent/b.so");
    // When no candidate file exists at all, the result is the general hint message rather than a
    // loader error for either path.
    auto none = VelkorGraphicsApi::load_default();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(),
              "failed to load velkor_graphics runtime library (set VELKOR_RUNTIME_LIBRARY_PATH or build runtime)");

    const test_support::TemporaryFolder folder("host_graphics_load");
    ASSERT_FALSE(folder.path().empty());
    const std::string not_a_library = (folder.path() / "not_a_library.so").string();
    { std::ofstream(not_a_library) << "text"; }
    set_explicit_paths("/nonexistent/a.so", not_a_library);
    // A file that exists but is not a library yields its loader error under the canonical path.
    // This holds even though the missing first candidate was tried before it.
    auto bad = VelkorGraphicsApi::load_default();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("failed to load dynamic library " + canonical(not_a_library) + ": ", 0), 0u)
        << bad.error();

    set_explicit_paths(stand_in_path("abi5"), stand_in_path("other_release"));
    // Both candidates fail identity checks, and the release mismatch of the second, later
    // candidate is the one reported.
    auto last = VelkorGraphicsApi::load_default();
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().rfind("toolchain release mismatch", 0), 0u) << last.error();
}

TEST_F(HostGraphicsLoad, OptionalEntriesMayBeAbsent) {
    auto api = VelkorGraphicsApi::load(stand_in_path("no_optional"));
    ASSERT_TRUE(api) << api.error();
    // Optional entries come back as null pointers instead of failing the load, while required ones
    // such as velkor_sleep_ms are filled.
    EXPECT_EQ(api->velkor_gfx_sprite_atlas_query_v1, nullptr);
    EXPECT_EQ(api->velkor_host_focus_window, nullptr);
    EXPECT_NE(api->velkor_sleep_ms, nullptr);
    // velkor_load_font is filled here, yet the no_load_font variant also loads, so the table does
    // not require it.
    EXPECT_NE(api->velkor_load_font, nullptr);
}

}  // namespace
