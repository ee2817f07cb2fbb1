// One open handle of the platform's dynamic loader, symbol lookup with the
// loader's own error text, and the ordered places where the graphics runtime
// library may be found.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/common/result.hpp"
#include "velkor/export.h"

namespace velkor {

// The library's file names, in search order.
inline constexpr std::string_view kRuntimeLibraryNames[] = {"libvelkor_graphics.so", "velkor_graphics.so"};

// Owns a dlopen handle; closing it when dropped. Paths are byte strings.
class VELKOR_EXPORT Library {
public:
    // Opens the path exactly as given, binding every symbol now and keeping
    // the library's symbols out of the global scope.
    static Result<Library> load(std::string_view path);
    static Result<void*> symbol_address(const Library& library, std::string_view name);

    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    void* handle() const { return handle_; }

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_;
};

// The loader's pending error text (read and cleared), shown lossily.
VELKOR_EXPORT std::optional<std::string> dynamic_loading_error_if_present();

// Where to look for the library, in order; never empty. Reads the environment
// and the executable's path on every call.
VELKOR_EXPORT std::vector<std::string> runtime_library_candidate_paths();

// The same list for a given executable path (none when it is unknown); the
// environment is still read.
std::vector<std::string> runtime_library_candidate_paths_for(const std::optional<std::string>& executable);

// True when the path's metadata can be read (the callers' existence test).
bool runtime_library_candidate_exists(const std::string& path);

}  // namespace velkor
