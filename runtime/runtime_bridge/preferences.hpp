// Preference storage: one small file per value under a per-user storage root.
//
// A save writes a temporary file beside the preference file, flushes it to the
// device and renames it over the preference file, so a reader always finds the
// old or the new content, never a mix and never an empty file. Saves of one key
// share one temporary file, taken in turn under a file lock, so a crash leaves
// at most that one file behind and the next save takes it over. Where the file
// system cannot lock at all, each save writes a file of its own instead; a
// crash there leaves that file behind for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velkor/export.h"

namespace velkor {

inline constexpr const char* kPreferenceRootPoison = "preference storage root mutex poisoned";

// Host side. The configured root wins over the environment; the absent value
// returns to the environment rules. Takes effect for every later call.
VELKOR_EXPORT void set_preference_storage_root(std::optional<std::filesystem::path> root);

// <root>/<namespace>/<key>.<ext>, or none when a name is invalid or there is no
// root. The root is determined afresh on every call.
VELKOR_EXPORT std::optional<std::filesystem::path> preference_path(std::string_view name_space,
                                                                   std::string_view key, std::string_view ext);

// The storage root now in force: configured, VELKOR_STORAGE_DIR,
// $XDG_DATA_HOME/VelkorLang, $HOME/.local/share/VelkorLang, else none.
std::optional<std::filesystem::path> preference_storage_root();

// A namespace or key: 1 to 63 bytes of A-Z, a-z, 0-9, '_' and '-'.
bool is_preference_name(std::string_view name);

// The integer file's content: at most 63 bytes of UTF-8, white space trimmed at
// both ends, an optional sign and decimal digits within the signed 32-bit range.
std::optional<std::int32_t> parse_preference_i32(std::string_view bytes);

// Decimal text and one newline, as an integer file holds it.
std::string format_preference_i32(std::int32_t value);

// Reads at most `limit` bytes of the file; none on any read error, and none
// when the name is a link or anything but a regular file. A caller
// that must reject longer files asks for one byte more than it accepts.
std::optional<std::string> read_preference_file(const std::filesystem::path& path, std::size_t limit);

// Creates the parent directories, writes `<path>.tmp` under an exclusive lock
// (never through a symbolic link or into anything but a plain file of its
// own), flushes it and renames it over `path`; then removes the per-save
// temporary files that earlier builds left for `path`. When the file system
// refuses the lock for want of support (ENOLCK, EOPNOTSUPP/ENOTSUP, ENOSYS,
// EINVAL), the save writes `<path>.save-<16 hex digits>` instead, a file
// created for it alone, flushes it and renames it over `path`; it then
// removes nothing else, and leaves `<path>.tmp` as it found it (or as the
// lock attempt created it, empty), since a saver whose lock works may hold
// it. Any other lock error fails the save. On failure the save's temporary
// file is removed and the preference file is left as it was.
bool replace_preference_file(const std::filesystem::path& path, std::string_view content);

// The call that locks a save's temporary file: flock, unless a test puts
// another in its place to act out a file system that refuses locks. Null
// restores flock. Read once per save.
using PreferenceLockCall = int (*)(int fd, int operation);
void set_preference_lock_call(PreferenceLockCall call);

// The operations behind the guest functions, on resolved names and text.
std::int32_t load_preference_i32(std::string_view name_space, std::string_view key, std::int32_t default_value);
bool save_preference_i32(std::string_view name_space, std::string_view key, std::int32_t value);
// The stored text when it has at most max_len bytes, all printable ASCII.
std::optional<std::string> load_preference_ascii(std::string_view name_space, std::string_view key,
                                                 std::size_t max_len);
// Saves text that is printable ASCII (0x20 to 0x7E); anything else fails.
bool save_preference_ascii(std::string_view name_space, std::string_view key, std::string_view text);

}  // namespace velkor
