// The headless host's own preference folder, so that the game starts as on a
// new machine: "kippamo-headless-XXXXXX" in TMPDIR, made fresh for each run
// unless VELKOR_STORAGE_DIR names a folder, and removed when the run ends,
// also when a second stop signal ends the host at once.
//
// A host that could not remove its folder (SIGKILL) leaves it behind; the next
// host to make one removes those leftovers, and only those. The host locks
// (flock) the folder it makes from the moment it has it, marks it as its own
// with a file in it (kHostMark), which it holds locked too, and keeps both
// locks for as long as it runs; the locks go with the process however it
// ends. A folder is a leftover only when it has a name such as the host
// makes, belongs to this user, no running host holds it, and it holds either
// the mark, whose lock can be taken, or what a host killed before marking it
// leaves: nothing, or only the mark being made. A user's own folder, whatever
// its name, holds other files without a mark and is never taken, nor is a
// folder once named in VELKOR_STORAGE_DIR that holds anything; hosts sharing
// TMPDIR, and process ids used again, do not matter.
//
// A folder named in VELKOR_STORAGE_DIR is judged as the library search judges
// a library's folders (tools/host_common/checked_folders.hpp): where another
// user could choose what lies there, one line says so and the game plays
// without keeping preferences; else the game reaches it through the
// descriptor judged.
//
// No other user can steer the folder. A TMPDIR that another user owns, or
// that others may write in without the sticky bit, is refused before anything
// is made there: they could swap the folder for their own under its name. The
// folder made is used only when what its name leads to is the one mkdtemp
// just made, this user's, mode 0700 and empty; and the game reaches it
// through the descriptor checked then (/proc/self/fd/N), never by its path.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tools/host_common/checked_folders.hpp"

namespace headless {

// The file that marks a folder as one a host made: a name no preference
// namespace has. It is made under kHostMarkMaking, locked, then renamed, so no
// mark is ever there unlocked while its host runs.
constexpr const char* kHostMark = ".kippamo-headless-host";
constexpr const char* kHostMarkMaking = ".kippamo-headless-host.making";

// Why no fresh folder can be made, as far as it shows before anything is
// made or loaded: a TMPDIR that another user could swap it in (the folder
// checks it again when it is made). Empty when one may be made, or when
// VELKOR_STORAGE_DIR names the folder.
std::string fresh_folder_refusal();

class PreferenceFolder {
public:
    // Makes the fresh folder and names it in VELKOR_STORAGE_DIR, after
    // removing the leftovers in TMPDIR. When VELKOR_STORAGE_DIR is set and
    // not empty it makes nothing but what is missing of the folder named
    // there and of the game's folder in it, judges them and hands the module
    // the judged folder as its storage root; a folder named there (or where
    // a link named there leads) that a host once made becomes the user's:
    // its host's marks go, so no host takes it. On standard error, one line
    // says what keeps a named folder from being used (the game then keeps no
    // preferences) or from becoming the user's.
    // `called`, the name the host was called by, begins that line.
    explicit PreferenceFolder(const std::string& called);
    // Removes the folder made.
    ~PreferenceFolder();
    PreferenceFolder(const PreferenceFolder&) = delete;
    PreferenceFolder& operator=(const PreferenceFolder&) = delete;

    // Empty when the folder was made or none was needed, else why not.
    const std::string& failure() const { return failure_; }

    // Removes the folder made, unless its removal began already: for the
    // handler of a second stop signal, which ends the host at once.
    // Async-signal-safe.
    static void remove_at_once();

private:
    void use_named(const std::string& called, const char* named);
    static void claim(const std::string& called, const char* named, int folder);
    bool make(const std::filesystem::path& temp);
    bool mark(const std::string& name, const struct stat& made);
    void drop();

    std::string failure_;
    std::optional<host::CheckedFolder> named_;  // the folder VELKOR_STORAGE_DIR names, judged
    int temp_ = -1;    // TMPDIR
    int folder_ = -1;  // the folder made, locked
    int mark_ = -1;    // its mark, locked
};

}  // namespace headless
