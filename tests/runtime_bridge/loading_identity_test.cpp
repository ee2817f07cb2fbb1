// Opening libraries, resolving symbols and the identity checks, against the
// stand-in library's variants.
#include <gtest/gtest.h>

#include <string>

#include "runtime/common/build_identity.hpp"
#include "runtime/runtime_bridge/library_identity.hpp"
#include "stand_in.hpp"

namespace {

using namespace velkor;

// Every identity error starts with this prefix, followed by the path, a colon and the detail.
const std::string kPrefix = "incompatible velkor graphics runtime ";

// The fingerprint compiled into this test module, which the full variant also reports.
std::string module_fingerprint() { return std::string(compiled_build_fingerprint_text()); }

TEST(Library, LoadAndSymbolFailuresCarryTheirMessages) {
    // The length 11 keeps the embedded NUL; built from a plain C string, the path would stop at
    // "/tmp/a".
    auto nul = Library::load(std::string("/tmp/a\0b.so", 11));
    ASSERT_FALSE(nul);
    // The 49-character prefix plus the 11-byte path gives 60, so the NUL is part of the expected
    // message.
    EXPECT_EQ(nul.error(), std::string("dynamic library path contains interior NUL byte: /tmp/a\0b.so", 60));

    auto missing = Library::load("/nonexistent/libvelkor_graphics.so");
    ASSERT_FALSE(missing);
    const std::string start = "failed to load dynamic library /nonexistent/libvelkor_graphics.so: ";
    // The prefix is fixed; the rest is the loader's own text, so it is only searched for "No such
    // file".
    EXPECT_EQ(missing.error().substr(0, start.size()), start);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

    auto library = Library::load(stand_in_path("full"));
    ASSERT_TRUE(library) << library.error();
    auto found = Library::symbol_address(*library, "velkor_gfx_load_sprite");
    EXPECT_TRUE(found && *found != nullptr);
    auto absent = Library::symbol_address(*library, "velkor_gfx_dump_tga");
    ASSERT_FALSE(absent);
    // rfind from position 0 returning 0 checks that the error starts with the given text.
    EXPECT_EQ(absent.error().rfind("failed to resolve symbol velkor_gfx_dump_tga: ", 0), 0u) << absent.error();
    EXPECT_NE(absent.error().find("undefined symbol"), std::string::npos) << absent.error();
    auto bad_name = Library::symbol_address(*library, std::string("a\0b", 3));
    ASSERT_FALSE(bad_name);
    // The 40-character prefix plus the three bytes of "a\0b" gives 43.
    EXPECT_EQ(bad_name.error(), std::string("symbol name contains interior NUL byte: a\0b", 43));
    // Every lookup clears the loader's error, so nothing is left pending.
    EXPECT_FALSE(dynamic_loading_error_if_present());
}

TEST(Library, DroppingTheLastOwnerUnmapsTheLibrary) {
    const std::string path = stand_in_path("abi5");
    {
        auto library = Library::load(path);
        ASSERT_TRUE(library);
        // After the move and the end of this block no owner remains, so the check after the block
        // expects the library to be unmapped.
        Library moved = std::move(*library);
        EXPECT_TRUE(library_is_mapped(path));
    }
    EXPECT_FALSE(library_is_mapped(path));
}

// Identity operations that open and close the variant themselves.
struct IdentityCase {
    const char* variant;
    // The operation string picks which of the three functions the loop calls.
    const char* operation;  // "release", "fingerprint", "identity"
    std::string expected;   // value, or message with {} for the path
};

// Replaces only the first "{}" and returns text without one unchanged. For example, "x {}: y" with
// "/p.so" gives "x /p.so: y".
std::string fill(const std::string& text, const std::string& path) {
    const auto at = text.find("{}");
    return at == std::string::npos ? text : text.substr(0, at) + path + text.substr(at + 2);
}

TEST(Identity, PathOperationsReportAndAlwaysClose) {
    const std::string release(compiled_release_identity());
    const IdentityCase cases[] = {
        {"full", "release", release},
        {"full", "fingerprint", module_fingerprint()},
        {"full", "identity", release + "|" + module_fingerprint()},
        {"other_release", "identity", "nightly-20250101-001|" + module_fingerprint()},
        {"abi5", "release", kPrefix + "{}: expected ABI 4, found 5"},
        {"abi5", "identity", kPrefix + "{}: expected ABI 4, found 5"},
        {"no_abi_version", "fingerprint", kPrefix + "{}: missing ABI version"},
        {"no_release_id", "release", kPrefix + "{}: missing release identity"},
        {"no_release_id", "identity", kPrefix + "{}: missing release identity"},
        {"no_release_id", "fingerprint", module_fingerprint()},
    };
    // Each function opens the variant by path, and the mapped check after each case shows it
    // closed again, on errors too.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " " + c.operation);
        const std::string path = stand_in_path(c.variant);
        std::string got;
        if (std::string(c.operation) == "release") {
            auto r = graphics_runtime_release_id(path);
            // Folding the value or the error into one string lets a single expected text cover
            // success and failure.
            got = r ? *r : r.error();
        } else if (std::string(c.operation) == "fingerprint") {
            auto r = graphics_runtime_build_fingerprint(path);
            got = r ? *r : r.error();
        } else {
            auto r = graphics_runtime_identity(path);
            // The identity is release and fingerprint joined by "|". The other_release case
            // succeeds with a foreign release, so this call does not compare the release with the
            // compiled one.
            got = r ? r->first + "|" + r->second : r.error();
        }
        EXPECT_EQ(got, fill(c.expected, path));
        EXPECT_FALSE(library_is_mapped(path));
    }
    // A missing file fails at load, before any identity symbol is read.
    auto missing = graphics_runtime_identity("/nonexistent.so");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("failed to load dynamic library /nonexistent.so: ", 0), 0u);
}

// Texts the library reports, read through the full variant with its identity
// symbols steered.
TEST(Identity, ReportedTextsAreCheckedAndTrimmed) {
    // Lets the test set the texts the full variant reports, so each case runs against the same
    // path.
    StandIn stand_in;
    const std::string& path = stand_in.path();
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {nullptr, kPrefix + path + ": empty release identity"},
        {"", kPrefix + path + ": empty release identity"},
        {" \t\n\r ", kPrefix + path + ": empty release identity"},
        {"\xE3\x80\x80\xC2\xA0", kPrefix + path + ": empty release identity"},  // ideographic and no-break spaces
        {"rel\xFF", kPrefix + path + ": release identity is not UTF-8"},
        {"  nightly-x\n", "nightly-x"},
        {"\xE2\x80\x83nightly y\xE2\x80\xA8", "nightly y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "NULL" : c.text);
        // Set before each call; every call opens the library again and reads the current text.
        stand_in.set_release_id(c.text);
        auto r = graphics_runtime_release_id(path);
        // Null, empty and all-white-space texts, including Unicode spaces, count as empty. Invalid
        // UTF-8 is rejected, and other texts come back trimmed.
        EXPECT_EQ(r ? *r : r.error(), c.expected);
    }
    // Three spaces trim to nothing, so the fingerprint read gives the same empty error.
    stand_in.set_build_fingerprint("   ");
    auto blank = graphics_runtime_build_fingerprint(path);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), kPrefix + path + ": empty build fingerprint");
}

TEST(Identity, VerifiedFingerprintForm) {
    // Mixes upper- and lower-case hex so that both cases are accepted by the form check.
    const std::string hex64 = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";
    ASSERT_EQ(hex64.size(), 64u);
    struct Case {
        std::string text;
        bool verified;
    } cases[] = {
        {hex64, true},
        {"  " + hex64 + "\n", true},
        {"\n\t" + hex64 + " \r\n", true},
        {hex64.substr(1), false},
        {hex64 + "0", false},
        {hex64.substr(1) + "g", false},
        {hex64.substr(0, 32) + " " + hex64.substr(33), false},
        {"", false},
        {hex64.substr(1) + "\xFF", false},
    };
    // Surrounding white space is allowed, but the digits must be exactly 64 hex digits: 63, 65, a
    // 'g', an interior space, an empty text or an invalid byte all fail.
    for (const auto& c : cases) EXPECT_EQ(is_verified_build_fingerprint(c.text), c.verified) << c.text;
    const auto compiled = compiled_build_fingerprint();
    ASSERT_TRUE(compiled);
    EXPECT_EQ(*compiled, module_fingerprint());
    EXPECT_TRUE(is_verified_build_fingerprint(*compiled));
    for (char c : *compiled) EXPECT_FALSE(c >= 'A' && c <= 'F') << "the module's fingerprint is lower case";
}

TEST(Identity, FingerprintComparison) {
    const std::string fp = module_fingerprint();
    std::string upper = fp;
    // The upper-case copy passes the form check, but the exact comparison rejects it.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string zeros(64, '0');
    // Returned when the expected fingerprint fails the form check. The abi5 case shows this
    // happens before the library is opened, since its ABI error never appears.
    const std::string refusing = "velkor CLI has no verified build fingerprint; refusing installed runtime startup";
    struct Case {
        const char* variant;
        std::string expected_fp;
        std::string message;  // empty: success; {} is the path
    } cases[] = {
        {"full", fp, ""},
        {"other_fingerprint", fp, "toolchain build fingerprint mismatch: velkor is '" + fp + "' but {} is '" + zeros + "'"},
        // Passes the form check, but is compared untrimmed.
        {"full", fp + "\n", "toolchain build fingerprint mismatch: velkor is '" + fp + "\n' but {} is '" + fp + "'"},
        {"full", upper, "toolchain build fingerprint mismatch: velkor is '" + upper + "' but {} is '" + fp + "'"},
        {"full", fp.substr(1), refusing},
        {"abi5", "zz", refusing},  // refused before the library is touched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string path = stand_in_path(c.variant);
        auto r = verify_graphics_runtime_build_fingerprint(path, c.expected_fp);
        // Success maps to an empty string, so it is compared with an empty message.
        EXPECT_EQ(r ? std::string() : r.error(), fill(c.message, path));
        EXPECT_FALSE(library_is_mapped(path));
    }
}

TEST(Identity, LibraryReportingUpperCaseDigitsDoesNotMatch) {
    StandIn stand_in;
    std::string upper = module_fingerprint();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The padding is trimmed from the reported text, since the mismatch message shows the
    // upper-case digits without spaces.
    stand_in.set_build_fingerprint((" " + upper + " ").c_str());
    auto library = Library::load(stand_in.path());
    ASSERT_TRUE(library);
    // The path argument is used only for display in messages.
    auto r = verify_graphics_runtime_build_fingerprint_on_library(*library, "shown-path", module_fingerprint());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "toolchain build fingerprint mismatch: velkor is '" + module_fingerprint() +
                             "' but shown-path is '" + upper + "'");
}

TEST(Identity, AbiCheckOnAnOpenLibrary) {
    auto library = Library::load(stand_in_path("full"));
    ASSERT_TRUE(library);
    EXPECT_TRUE(verify_graphics_runtime_abi(*library, "p"));
    // The 0xFF byte in the display path becomes the three bytes of U+FFFD in the message.
    auto lossy = verify_graphics_runtime_abi(*Library::load(stand_in_path("abi5")), "dir\xFF/lib.so");
    ASSERT_FALSE(lossy);
    EXPECT_EQ(lossy.error(), kPrefix + "dir\xEF\xBF\xBD/lib.so: expected ABI 4, found 5");
}

}  // namespace
