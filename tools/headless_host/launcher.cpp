// The headless host's launcher: parses the command line, checks what it names
// (the output folder, the game module, the asset folder) and loads the
// module, then loads the host core (which is linked against the module and
// binds to this already loaded copy by its SONAME) and runs the session.
#include <string>
#include <utility>
#include <vector>

#include "options.hpp"
#include "output_folder.hpp"
#include "tools/host_common/launch.hpp"

namespace {
constexpr const char* kCoreFile = "libkippamo_headless_core.so";
}  // namespace

int main(int argc, char** argv) {
    const std::string dir = host::exe_dir();
    headless::Options options;
    std::vector<std::string> refused;
    if (!headless::parse_options(argc, argv, dir, &options, &refused)) return headless::kExitFinished;
    // All that the command line names is checked before anything is printed
    // or made, so that a refused run names each of them and leaves nothing
    // behind; the host core makes the output folder last.
    if (std::string problem = headless::output_folder_problem(options.out); !problem.empty()) {
        refused.push_back(std::move(problem));
    }
    void* module = host::load_module(options.command, options.module, options.assets, std::move(refused));
    if (module == nullptr) return headless::kExitCannotRun;
    auto run = reinterpret_cast<headless::RunFunction>(
        host::core_entry(options.command, dir, kCoreFile, headless::kRunSymbol));
    if (run == nullptr) return headless::kExitCannotRun;
    return run(&options, module);
}
