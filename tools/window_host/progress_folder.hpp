// The folder the window host's game keeps the player's progress in, judged
// as the library search judges a library's folders before the game reads or
// writes there, and handed to the module as its storage root through the
// descriptor judged. Where another user could choose what lies there, or
// nothing can be kept there, one line says that progress will not be kept,
// and why, and the game plays without it.
#pragma once

#include <optional>
#include <string>

#include "tools/host_common/checked_folders.hpp"

namespace window_host {

class ProgressFolder {
public:
    // Judges what is there of the folder and hands the module the judged
    // folder, or, where none is there yet, a root with nothing in it; makes
    // nothing, so that a window that cannot be opened leaves nothing behind.
    // A folder refused is said at once, begun with `command`.
    explicit ProgressFolder(std::string command);

    // Once the window is open: makes what is missing, judges it again and
    // checks that files can be made there; says "progress kept in <folder>"
    // on standard output, or on standard error that it will not be, and why.
    void keep();

private:
    void refuse(const std::string& why);

    std::string command_;
    std::string shown_;  // the game's folder, as the environment names it
    bool refused_ = false;
    std::optional<host::CheckedFolder> root_;
};

}  // namespace window_host
