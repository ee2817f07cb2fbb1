// Fatal errors and warnings: the module's two ways of writing to standard
// error. What cannot be reported to a caller ends the process through fatal;
// a warning is written and the caller goes on.
#pragma once

#include <string_view>

namespace velkor {

// Writes the message and a newline to standard error and aborts.
[[noreturn]] void fatal(std::string_view message);

// Writes the message and a newline to standard error.
void warn(std::string_view message);

}  // namespace velkor
