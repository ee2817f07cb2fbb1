// Fatal errors: what cannot be reported to a caller ends the process.
#pragma once

#include <string_view>

namespace velkor {

// Writes the message and a newline to standard error and aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace velkor
