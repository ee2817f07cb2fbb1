// The test program's own dlopen, in front of the C library's: the module,
// and a host core the program loads, open their libraries through it, so a
// test can act in the instant before the loader opens a file (swap the file
// that was judged) and see every name the loader was given. Include it in
// one source file of a program, which must export its symbols (a host core
// binds to them) or link the module's objects.
#pragma once

#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

namespace loader_calls {

// Called with the file's name before each open that may load it (not a
// question with RTLD_NOLOAD); cleared by the test.
inline std::function<void(const char* file)> before_open;
// The same, once the loader has opened it (or failed to).
inline std::function<void(const char* file)> after_open;

}  // namespace loader_calls

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    static const auto real = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    const bool loads = file != nullptr && (mode & RTLD_NOLOAD) == 0;
    if (loads && loader_calls::before_open) loader_calls::before_open(file);
    void* handle = real(file, mode);
    if (loads && loader_calls::after_open) loader_calls::after_open(file);
    return handle;
}
