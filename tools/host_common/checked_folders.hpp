// The folders the hosts write in, judged as the library search judges a
// library's folders before anything is read or written there: every folder
// from "/" this user's or root's, none that others may write in unless it is
// sticky, no link of another user's, and the folder itself closed to others.
// A host reaches a judged folder only through the descriptor it judged
// (/proc/self/fd/N), never by its path again.
#pragma once

#include <optional>
#include <string>

#include "runtime/runtime_bridge/checked_library_file.hpp"

namespace host {

// A judged folder: its descriptor (O_PATH), and its path as it was named.
struct CheckedFolder {
    velkor::Descriptor fd;
    std::string path;

    // The path that reaches the judged folder itself: /proc/self/fd/N.
    std::string through() const { return "/proc/self/fd/" + std::to_string(fd.get()); }
};

// A judged folder, or why there is none.
struct FolderCheck {
    std::optional<CheckedFolder> folder;
    std::string why;
};

// The namespace the game keeps its preferences in: its folder in the root.
inline constexpr const char* kGameNamespace = "kippamo_fenzo";

// The preference root that the module would take from the environment:
// VELKOR_STORAGE_DIR, else $XDG_DATA_HOME/VelkorLang when XDG_DATA_HOME is an
// absolute path (a relative one is ignored, as the XDG rules say), else
// $HOME/.local/share/VelkorLang; each counts only when set and not empty, and
// a relative path is taken from the current folder. Empty when none applies.
std::string preference_root_named();

// The root (named, an absolute path) and the game's folder `name_space` in
// it: the root judged as a folder on the way, the game's folder closed to
// others. With `make`, what is missing is made (mode 0777 before the umask,
// as the module makes them) and a file must be one that can be made in the
// game's folder. Without, nothing is made: where the game's folder is not
// there yet, what is there of its path is judged and nothing is given back.
// The folder given back is the root, for the module to keep its files under
// (set_preference_storage_root): it reaches the game's folder by its name,
// which only this user or root can replace there.
FolderCheck check_preference_folder(const std::string& root, const std::string& name_space, bool make);

// The folder (a path, taken from the current folder when relative) that a
// host writes its output in, closed to others. With `make`, what is missing
// of it is made, and a file is made and removed in it. Without, nothing is
// made: where the folder is not there yet, what is there of its path is
// judged and nothing is given back.
FolderCheck check_output_folder(const std::string& folder, bool make);

// Empty when a file can be made and removed in the folder that `through`
// reaches, else why not (the system's words).
std::string probe_folder(const std::string& through);

// The root that a host hands the module when no preferences may be kept: no
// file can be read or made beneath it, so every preference call falls back
// to its default, silently, as when there is no root.
inline constexpr const char* kNoPreferenceRoot = "/dev/null";

}  // namespace host
