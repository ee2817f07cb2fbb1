// The headless host's output folder, checked before anything plays.
#pragma once

#include <string>

namespace headless {

// Makes the folder if it is missing, then creates and removes a file in it.
// False after printing the folder and the system's reason to standard error.
bool output_folder_ready(const std::string& folder);

}  // namespace headless
