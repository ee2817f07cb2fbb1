// Identity checks of the graphics runtime library: ABI version, release identity, build fingerprint.
#include "runtime/runtime_bridge/library_identity.hpp"

#include <cstring>

#include "runtime/common/build_identity.hpp"
#include "runtime/common/utf8.hpp"
#include "runtime/runtime_bridge/display_text.hpp"

namespace velkor {

namespace {

std::string incompatible(std::string_view path, std::string_view what) {
    // Every identity error starts with this prefix and the path.
    return "incompatible velkor graphics runtime " + lossy_utf8(path) + ": " + std::string(what);
}

// ASCII digits and letters a to f only, in either case.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Opens the path, checks its ABI version and hands the library to read.
template <class T, class Read>
Result<T> with_checked_library(std::string_view path, Read read) {
    // The library object is local to this call. Whatever read returns must own its data, which the
    // returned strings do.
    auto library = Library::load(path);
    if (!library) return Err(library.error());
    // A wrong ABI stops here, before any other symbol of the library is called.
    if (auto abi = verify_graphics_runtime_abi(*library, path); !abi) return Err(abi.error());
    return read(*library);
}

}  // namespace

Result<void> verify_graphics_runtime_abi(const Library& library, std::string_view path) {
    auto address = Library::symbol_address(library, kAbiVersionSymbol);
    if (!address) return Err(incompatible(path, "missing ABI version"));
    // The symbol is called as a function that takes no arguments and returns an int.
    const int version = reinterpret_cast<int (*)()>(*address)();
    if (version != kGraphicsRuntimeAbiVersion) {
        return Err(incompatible(path, "expected ABI " + std::to_string(kGraphicsRuntimeAbiVersion) + ", found " +
                                          std::to_string(version)));
    }
    return Ok();
}

Result<std::string> read_graphics_runtime_string(const Library& library, std::string_view path,
                                                 std::string_view symbol, std::string_view label) {
    auto address = Library::symbol_address(library, symbol);
    if (!address) return Err(incompatible(path, "missing " + std::string(label)));
    const char* text = reinterpret_cast<const char* (*)()>(*address)();
    // A null pointer and text that is only white space both report the label as empty.
    if (text == nullptr) return Err(incompatible(path, "empty " + std::string(label)));
    const std::string_view bytes(text, std::strlen(text));
    if (!is_valid_utf8(bytes)) return Err(incompatible(path, std::string(label) + " is not UTF-8"));
    // Trimming comes after the UTF-8 check, so it only ever works on valid text.
    const std::string_view trimmed = trim_unicode_white_space(bytes);
    if (trimmed.empty()) return Err(incompatible(path, "empty " + std::string(label)));
    return std::string(trimmed);
}

bool is_verified_build_fingerprint(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    const std::string_view trimmed = trim_unicode_white_space(text);
    // Hex digits are single bytes, so a length of 64 bytes followed by the digit loop means
    // exactly 64 digits.
    if (trimmed.size() != 64) return false;
    for (char c : trimmed) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

std::optional<std::string> compiled_build_fingerprint() {
    const std::string_view text = compiled_build_fingerprint_text();
    if (!is_verified_build_fingerprint(text)) return std::nullopt;
    // Returns the trimmed text, not the raw text, so comparisons are made against the bare digits.
    return std::string(trim_unicode_white_space(text));
}

Result<void> verify_graphics_runtime_build_fingerprint_on_library(const Library& library, std::string_view path,
                                                                  std::string_view expected) {
    // The expected value is checked first. A CLI without a verified fingerprint refuses without
    // reading the library at all.
    if (!is_verified_build_fingerprint(expected)) {
        return Err("velkor CLI has no verified build fingerprint; refusing installed runtime startup");
    }
    auto found = read_graphics_runtime_string(library, path, kBuildFingerprintSymbol, kBuildFingerprintLabel);
    if (!found) return Err(found.error());
    // The comparison is byte for byte. Two fingerprints that differ only in letter case both pass
    // the form check, yet still mismatch here.
    if (*found != expected) {
        return Err("toolchain build fingerprint mismatch: velkor is '" + std::string(expected) + "' but " +
                   lossy_utf8(path) + " is '" + *found + "'");
    }
    return Ok();
}

Result<void> verify_graphics_runtime_build_fingerprint(std::string_view path, std::string_view expected) {
    // Unlike the reads below, this path skips the ABI check and goes straight to the fingerprint.
    auto library = Library::load(path);
    if (!library) return Err(library.error());
    return verify_graphics_runtime_build_fingerprint_on_library(*library, path, expected);
}

Result<std::string> graphics_runtime_release_id(std::string_view path) {
    return with_checked_library<std::string>(path, [&](const Library& library) {
        return read_graphics_runtime_string(library, path, kReleaseIdSymbol, kReleaseIdLabel);
    });
}

Result<std::string> graphics_runtime_build_fingerprint(std::string_view path) {
    return with_checked_library<std::string>(path, [&](const Library& library) {
        return read_graphics_runtime_string(library, path, kBuildFingerprintSymbol, kBuildFingerprintLabel);
    });
}

Result<std::pair<std::string, std::string>> graphics_runtime_identity(std::string_view path) {
    using Identity = std::pair<std::string, std::string>;
    return with_checked_library<Identity>(path, [&](const Library& library) -> Result<Identity> {
        auto release = read_graphics_runtime_string(library, path, kReleaseIdSymbol, kReleaseIdLabel);
        if (!release) return Err(release.error());
        // The release identity is read first. The first failure is returned, and the fingerprint
        // is not read after a release error.
        auto fingerprint = read_graphics_runtime_string(library, path, kBuildFingerprintSymbol, kBuildFingerprintLabel);
        if (!fingerprint) return Err(fingerprint.error());
        return Identity(std::move(*release), std::move(*fingerprint));
    });
}

}  // namespace velkor
