// The headless host's output folder: checked by the launcher before anything
// is printed or made, and made by the host core once nothing else stops the
// run. Like the preference folder, it is judged as the library search judges
// a library's folders, so that no other user chooses where the session's
// files land, and the session writes through the descriptor judged.
#pragma once

#include <optional>
#include <string>

#include "tools/host_common/checked_folders.hpp"

namespace headless {

// Why the folder cannot take the session's files: one that is there must be
// closed to others and take new files, and one that is missing must be one
// that can be made (its nearest parent that is there passes as a folder on
// its way and takes new files). Every folder on the way is judged.
// Empty when it can; "cannot write in the output folder <folder>: <reason>"
// when not. Leaves nothing behind.
std::string output_folder_problem(const std::string& folder);

// Makes the folder and its missing parents, judges it and creates and
// removes a file in it. None after refusing it as the command line's
// (tools/host_common/command_line.hpp), begun with `name`.
std::optional<host::CheckedFolder> make_output_folder(const std::string& name, const std::string& folder);

}  // namespace headless
