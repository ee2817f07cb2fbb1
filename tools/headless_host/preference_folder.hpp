// The headless host's own preference folder, so that the game starts as on a
// new machine: "kippamo-headless-XXXXXX" in TMPDIR, made fresh for each run
// unless VELKOR_STORAGE_DIR names a folder, and removed when the run ends.
//
// A host that could not remove its folder (SIGKILL, a second stop signal)
// leaves it behind; the next host to make one removes those leftovers. Each
// folder is locked (flock) by its host for as long as the host runs, and the
// lock goes with the process however it ends, so a folder whose lock can be
// taken belongs to no running host: hosts sharing TMPDIR, and process ids
// used again, do not matter.
#pragma once

#include <filesystem>
#include <string>

namespace headless {

class PreferenceFolder {
public:
    // Makes the fresh folder and names it in VELKOR_STORAGE_DIR, after
    // removing the folders that hosts which are gone left in TMPDIR; does
    // nothing when VELKOR_STORAGE_DIR is set and not empty.
    PreferenceFolder();
    // Removes the folder made.
    ~PreferenceFolder();
    PreferenceFolder(const PreferenceFolder&) = delete;
    PreferenceFolder& operator=(const PreferenceFolder&) = delete;

    // Empty when the folder was made or none was needed, else why not.
    const std::string& failure() const { return failure_; }
    // The folder made; empty when none was.
    const std::filesystem::path& path() const { return path_; }

private:
    bool make(const std::filesystem::path& temp);

    std::filesystem::path path_;
    std::string failure_;
    int lock_ = -1;
};

}  // namespace headless
