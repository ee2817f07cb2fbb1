// What a host's launcher does before the game runs: checks and loads the game
// module, then loads the host core that is linked against it and finds the
// core's entry. The launcher itself does not link the module, so that a
// missing, wrong or truncated module gives a clear message instead of a
// loader error before main.
#pragma once

#include <string>
#include <vector>

namespace host {

// The folder of the running program, where the build's pieces lie.
std::string exe_dir();

// Reads the file's ELF headers and checks that it is a whole x86-64 shared
// library: every header table and every loaded segment lies inside the file.
// Empty on success, else the reason.
std::string check_elf(const std::string& path);

// Checks what the command line names before anything is printed on standard
// output, then loads the module once, as the process's only copy. `refused`
// holds the host's own refusals of its command line (bad arguments, the
// headless host's output folder); to them are added the module, unless it is
// the game module, and the asset folder, unless it is one. When any is
// refused, refuses them all (command_line.hpp: a line each, begun with
// `name`, the name the host was called by, then the --help pointer) and
// returns null.
void* load_module(const std::string& name, const std::string& module, const std::string& assets,
                  std::vector<std::string> refused);

// Loads the host core `file` from `dir` (it binds to the module already
// loaded, by its SONAME) and returns its entry `symbol`; null after printing
// why. The core stays loaded until the process ends: the runtime library and
// its renderer keep state that atexit handlers may still touch.
void* core_entry(const std::string& name, const std::string& dir, const char* file, const char* symbol);

}  // namespace host
