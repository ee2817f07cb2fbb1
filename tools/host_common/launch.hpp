// What a host's launcher does before the game runs: checks and loads the game
// module, then loads the host core that is linked against it and finds the
// core's entry. The launcher itself does not link the module, so that a
// missing, wrong or truncated module gives a clear message instead of a
// loader error before main.
#pragma once

#include <string>

namespace host {

// The folder of the running program, where the build's pieces lie.
std::string exe_dir();

// Reads the file's ELF headers and checks that it is a whole x86-64 shared
// library: every header table and every loaded segment lies inside the file.
// Empty on success, else the reason.
std::string check_elf(const std::string& path);

// Loads the module once, as the process's only copy, after checking it is
// the game module; null after printing why ("<program>: ...").
void* load_module(const char* program, const std::string& given);

// Loads the host core `file` from `dir` (it binds to the module already
// loaded, by its SONAME) and returns its entry `symbol`; null after printing
// why. The core stays loaded until the process ends: the runtime library and
// its renderer keep state that atexit handlers may still touch.
void* core_entry(const char* program, const std::string& dir, const char* file, const char* symbol);

}  // namespace host
