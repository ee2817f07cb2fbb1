// A C++20 host built against the installed module: every public header, C and
// C++, the version, and one call into the module.
#include <cstdio>

#include "all_c_headers.h"
#include "all_cpp_headers.hpp"
#include "velkor/version.h"

int main() {
    velkor_aot_bind_runtime_globals();
    std::printf("kippamo_fenzo %s (C++)\n", KIPPAMO_FENZO_VERSION);
    return 0;
}
