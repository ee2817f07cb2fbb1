#include "runtime/common/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace velkor {

void fatal(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace velkor
