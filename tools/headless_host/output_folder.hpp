// The headless host's output folder: checked by the launcher before anything
// is printed or made, and made by the host core once nothing else stops the
// run.
#pragma once

#include <string>

namespace headless {

// Why the folder cannot take the session's files: one that is there must
// take new files, and one that is missing must be one that can be made (its
// nearest parent that is there is a folder that takes new files).
// Empty when it can; "cannot write in the output folder <folder>: <reason>"
// when not. Leaves nothing behind.
std::string output_folder_problem(const std::string& folder);

// Makes the folder and its missing parents, and creates and removes a file
// in it. False after refusing it as the command line's
// (tools/host_common/command_line.hpp), begun with `name`.
bool make_output_folder(const std::string& name, const std::string& folder);

}  // namespace headless
