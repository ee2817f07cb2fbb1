// Fatal errors and warnings, written to standard error in one piece each.
#include "runtime/common/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace velkor {

void warn(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void fatal(std::string_view message) {
    warn(message);
    std::abort();
}

}  // namespace velkor
