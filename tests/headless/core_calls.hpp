// The calls of the host core that this test program answers itself: it
// exports its own mkdir, mkdirat, mkstemp and mkdtemp, which the core that it
// loads binds to in place of the C library's, and the function that the core
// calls once a leftover preference folder is held, before it is emptied. A test sets
// what each does besides the C library's work, and clears it when it ends.
#pragma once
#ifndef VELKOR_SANITIZE_BUILD

#include <functional>
#include <string>

namespace core_calls {

// Before a folder or file is made: "folder " or "file ", and its path (one
// made through /proc/self/fd/N, by the path that the folder N has).
extern std::function<void(const char* what, const char* path)> making;
// After mkdtemp made a folder, with its path.
extern std::function<void(const char* folder)> made_temporary_folder;
// With TMPDIR's descriptor and the name of a leftover that a sweep holds.
extern std::function<void(int temp, const char* name)> leftover_held;

void clear();

// The path of `path` (relative to the open folder `folder`, or AT_FDCWD) as
// the test named it: a host reaches its folders through /proc/self/fd/N,
// whose folder is read back here.
std::string named_path(int folder, const char* path);

}  // namespace core_calls

#endif
