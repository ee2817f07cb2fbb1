// The headless host's own preference folder, so that the game starts as on a
// new machine: "kippamo-headless-XXXXXX" in TMPDIR, made fresh for each run
// unless VELKOR_STORAGE_DIR names a folder, and removed when the run ends,
// also when a second stop signal ends the host at once.
//
// A host that could not remove its folder (SIGKILL) leaves it behind; the next
// host to make one removes those leftovers, and only those. The host marks
// each folder it makes as its own with a file in it (kHostMark), which it
// holds locked (flock) for as long as it runs; the lock goes with the process
// however it ends. A folder is a leftover only when it has a name such as the
// host makes, belongs to this user, holds the mark, and the mark's lock can be
// taken: no running host holds it. A user's own folder, whatever its name, has
// no mark and is never taken; hosts sharing TMPDIR, and process ids used
// again, do not matter.
#pragma once

#include <filesystem>
#include <string>

namespace headless {

// The file that marks a folder as one a host made: a name no preference
// namespace has. It is made under kHostMarkMaking, locked, then renamed, so no
// mark is ever there unlocked while its host runs.
constexpr const char* kHostMark = ".kippamo-headless-host";
constexpr const char* kHostMarkMaking = ".kippamo-headless-host.making";

class PreferenceFolder {
public:
    // Makes the fresh folder and names it in VELKOR_STORAGE_DIR, after
    // removing the leftovers in TMPDIR. When VELKOR_STORAGE_DIR is set and
    // not empty it makes nothing, but holds the mark of a folder named there
    // that a host once made, as its host did, so no other host takes it.
    PreferenceFolder();
    // Removes the folder made.
    ~PreferenceFolder();
    PreferenceFolder(const PreferenceFolder&) = delete;
    PreferenceFolder& operator=(const PreferenceFolder&) = delete;

    // Empty when the folder was made or none was needed, else why not.
    const std::string& failure() const { return failure_; }
    // The folder made; empty when none was.
    const std::filesystem::path& path() const { return path_; }

    // Removes the folder made, unless its removal began already: for the
    // handler of a second stop signal, which ends the host at once.
    // Async-signal-safe.
    static void remove_at_once();

private:
    bool make(const std::filesystem::path& temp);
    bool mark(const std::string& name);
    void drop();

    std::filesystem::path path_;
    std::string failure_;
    int temp_ = -1;    // TMPDIR
    int folder_ = -1;  // the folder made
    int mark_ = -1;    // its mark, locked; or the mark of the folder named
};

}  // namespace headless
