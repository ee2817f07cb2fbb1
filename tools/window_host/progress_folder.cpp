// The window host's progress folder: judged before the game reads it, made and
// judged again once the window is open.
#include "progress_folder.hpp"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "runtime/runtime_bridge/preferences.hpp"
#include "tools/host_common/command_line.hpp"
#include "tools/host_common/stop_signals.hpp"

namespace window_host {

// Judges without making anything (the false below); an empty root or any reason from the check
// refuses at once, after which keep does nothing.
ProgressFolder::ProgressFolder(std::string command) : command_(std::move(command)) {
    const std::string root = host::preference_root_named();
    if (root.empty()) {
        refuse("progress will not be kept: no folder for it (VELKOR_STORAGE_DIR, XDG_DATA_HOME and HOME are unset)");
        return;
    }
    shown_ = (std::filesystem::path(root) / host::kGameNamespace).string();
    host::FolderCheck there = host::check_preference_folder(root, host::kGameNamespace, false);
    if (!there.why.empty()) {
        refuse("progress will not be kept in " + shown_ + ": " + there.why);
        return;
    }
    // Nothing there yet: the game starts as on a new machine.
    velkor::set_preference_storage_root(
        std::filesystem::path(there.folder ? there.folder->through() : host::kNoPreferenceRoot));
    // Holds the judged folder the module's root was taken from, or nothing when no folder was
    // there yet.
    root_ = std::move(there.folder);
}

void ProgressFolder::keep() {
    if (refused_) return;
    // Reads the root named again and, with true, makes what is missing; only a folder returned
    // counts, and its reason is refused otherwise.
    host::FolderCheck made = host::check_preference_folder(host::preference_root_named(), host::kGameNamespace, true);
    if (!made.folder) {
        refuse("progress will not be kept in " + shown_ + ": " + made.why);
        return;
    }
    velkor::set_preference_storage_root(std::filesystem::path(made.folder->through()));
    root_ = std::move(made.folder);
    // Goes to standard output and is flushed at once, so a reader sees the line without waiting.
    std::printf("progress kept in %s\n", shown_.c_str());
    host::flush_output();
}

void ProgressFolder::refuse(const std::string& why) {
    refused_ = true;
    // Points the module at the empty root and lets go of any folder held, so a refusal in keep
    // undoes the constructor's choice.
    velkor::set_preference_storage_root(std::filesystem::path(host::kNoPreferenceRoot));
    root_.reset();
    host::say(command_, why);
}

}  // namespace window_host
