// The headless host's launcher: parses the command line, checks and loads the
// game module, then loads the host core (which is linked against the module
// and binds to this already loaded copy by its SONAME) and runs the session.
#include <string>

#include "options.hpp"
#include "tools/host_common/launch.hpp"

namespace {
constexpr const char* kProgram = "kippamo_headless";
constexpr const char* kCoreFile = "libkippamo_headless_core.so";
}  // namespace

int main(int argc, char** argv) {
    const std::string dir = host::exe_dir();
    headless::Options options;
    if (const int parsed = headless::parse_options(argc, argv, dir, &options); parsed != 0) {
        return parsed == 1 ? headless::kExitFinished : headless::kExitCannotRun;
    }
    // The module is checked before the host core makes the output folder, so
    // that a run refused for its module leaves nothing behind.
    void* module = host::load_module(kProgram, options.module);
    if (module == nullptr) return headless::kExitCannotRun;
    auto run =
        reinterpret_cast<headless::RunFunction>(host::core_entry(kProgram, dir, kCoreFile, headless::kRunSymbol));
    if (run == nullptr) return headless::kExitCannotRun;
    return run(&options, module);
}
