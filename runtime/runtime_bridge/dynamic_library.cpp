// Dynamic loading: one loader handle, symbol lookup, and where the graphics runtime library is searched.
#include "runtime/runtime_bridge/dynamic_library.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "runtime/common/locked_table.hpp"
#include "runtime/runtime_bridge/checked_library_file.hpp"
#include "runtime/runtime_bridge/display_text.hpp"

namespace velkor {

namespace {

// The directory that held the runtime's sources when the module was built;
// the source-tree fallback starts two levels above it.
constexpr const char* kBuildTimeRuntimeSourceDir = VELKOR_SOURCE_DIR "/runtime/runtime_bridge";

constexpr std::string_view kBuildOutputSubdirs[] = {"runtime/build/bin", "runtime/build/bin/Release",
                                                    "runtime/build/bin/Debug"};
constexpr int kSearchedDirectories = 6;

std::optional<std::string> environment_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void append_named(std::vector<RuntimeLibraryCandidate>& out, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) out.push_back({path, CandidateOrigin::kNamed});
}

void append_build_outputs(std::vector<RuntimeLibraryCandidate>& out, const std::filesystem::path& dir,
                          bool only_existing) {
    for (std::string_view name : kRuntimeLibraryNames) {
        for (std::string_view sub : kBuildOutputSubdirs) {
            std::string candidate = (dir / sub / name).string();
            if (!only_existing || runtime_library_candidate_exists(candidate)) {
                out.push_back({std::move(candidate), CandidateOrigin::kSearched});
            }
        }
    }
}

std::string proc_fd_path(int fd) { return std::string(kHeldFilePrefix) + std::to_string(fd); }

// The loader remembers every name an object was opened under, and takes a
// later open of any of those names for that object, whatever file the name
// leads to by then. So each /proc/self/fd name this process handed the loader
// stays taken while the loader may still know it: its descriptor is kept open
// (no later file gets its number) until no loaded object answers to it.
// A name some other code handed the loader, on a descriptor it has closed
// since, is passed over as long as it is an object's first name.
constexpr const char* kHeldNamesPoison = "loader name descriptors mutex poisoned";

LockedTable<std::vector<int>>& held_names() {
    static auto* HELD = new LockedTable<std::vector<int>>();
    return *HELD;
}

// Closes the kept descriptors whose names no loaded object answers to any
// more. A descriptor still leads to the very file it was opened on, so an
// object the loader finds under its name is the one it was loaded through.
void release_unloaded_names() {
    auto held = held_names().lock(kHeldNamesPoison);
    std::erase_if(*held, [](int fd) {
        void* loaded = dlopen(proc_fd_path(fd).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (loaded != nullptr) {
            dlclose(loaded);
            return false;
        }
        close(fd);
        return true;
    });
}

bool first_name_of_a_loaded_object(int n) {
    std::string name = proc_fd_path(n);
    return dl_iterate_phdr(
               [](dl_phdr_info* info, std::size_t, void* wanted) -> int {
                   return info->dlpi_name != nullptr && *static_cast<const std::string*>(wanted) == info->dlpi_name;
               },
               &name) != 0;
}

// A descriptor of its own on the file, whose /proc name no loaded object has;
// -1 when there is none.
int descriptor_with_a_free_name(int fd) {
    std::vector<int> passed;
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    while (copy >= 0 && first_name_of_a_loaded_object(copy)) {
        passed.push_back(copy);  // kept open until a free number is found
        copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    for (int n : passed) close(n);
    return copy;
}

// The file the loader found for a handle, with every link resolved.
std::string loaded_file_path(const Library& library, const std::string& fallback) {
    link_map* map = nullptr;
    if (dlinfo(library.handle(), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        map->l_name[0] == '\0') {
        return fallback;
    }
    char* resolved = ::realpath(map->l_name, nullptr);
    if (resolved == nullptr) return map->l_name;
    std::string path(resolved);
    std::free(resolved);
    return path;
}

OpenedCandidate open_searched(const std::string& path) {
    OpenedCandidate out;
    out.path = path;
    CheckedOpening opening = open_checked_library_file(path);
    if (!opening.file) {
        out.missing = opening.missing;
        out.passed_over = !opening.missing;
        out.failure = std::move(opening.reason);
        return out;
    }
    out.path = opening.file->path();
    auto library = Library::load_opened(opening.file->fd(), out.path);
    if (library) {
        out.library.emplace(std::move(*library));
    } else {
        out.failure = library.error();
    }
    return out;
}

OpenedCandidate open_through_loader_search(const std::string& name) {
    OpenedCandidate out;
    out.path = name;
    auto library = Library::load(name);
    if (library) {
        out.path = loaded_file_path(*library, name);
        out.library.emplace(std::move(*library));
        return out;
    }
    // "<name>: cannot open shared object file": the loader found no such file
    // (a dependency it cannot find is named by its own name instead).
    const std::string not_found =
        "failed to load dynamic library " + name + ": " + name + ": cannot open shared object file";
    out.missing = library.error().compare(0, not_found.size(), not_found) == 0;
    out.failure = library.error();
    return out;
}

}  // namespace

std::optional<std::string> running_executable_path() {
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

Result<Library> Library::load(std::string_view path) {
    if (contains_nul(path)) return Err("dynamic library path contains interior NUL byte: " + lossy_utf8(path));
    const std::string c_path(path);
    dlerror();
    void* handle = dlopen(c_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const auto error = dynamic_loading_error_if_present();
        return Err("failed to load dynamic library " + lossy_utf8(path) + ": " +
                   error.value_or("unknown dynamic loader error"));
    }
    return Library(handle);
}

Result<Library> Library::load_opened(int fd, std::string_view path) {
    const int held = descriptor_with_a_free_name(fd);
    if (held < 0) {
        return Err("failed to load dynamic library " + lossy_utf8(path) +
                   ": no free descriptor to load the checked file through");
    }
    const std::string through = proc_fd_path(held);
    dlerror();
    void* handle = dlopen(through.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        held_names().lock(kHeldNamesPoison)->push_back(held);
        return Library(handle);
    }
    Result<Library> out = Err("failed to load dynamic library " + lossy_utf8(path) +
                              ": the checked file cannot be loaded through /proc/self/fd here");
    if (access(through.c_str(), F_OK) == 0) {
        // The loader names the file by the path it was given; name it as the caller does.
        std::string error = dynamic_loading_error_if_present().value_or("unknown dynamic loader error");
        if (error.compare(0, through.size(), through) == 0) error.replace(0, through.size(), lossy_utf8(path));
        out = Err("failed to load dynamic library " + lossy_utf8(path) + ": " + error);
    }
    close(held);
    return out;
}

Result<void*> Library::symbol_address(const Library& library, std::string_view name) {
    if (contains_nul(name)) return Err("symbol name contains interior NUL byte: " + lossy_utf8(name));
    const std::string c_name(name);
    dlerror();
    void* address = dlsym(library.handle_, c_name.c_str());
    if (auto error = dynamic_loading_error_if_present()) {
        return Err("failed to resolve symbol " + c_name + ": " + *error);
    }
    if (address == nullptr) return Err("failed to resolve symbol " + c_name + ": null address");
    return address;
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            dlclose(handle_);
            release_unloaded_names();
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Library::~Library() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        release_unloaded_names();
    }
}

std::optional<std::string> dynamic_loading_error_if_present() {
    const char* error = dlerror();
    if (error == nullptr) return std::nullopt;
    return lossy_utf8(error);
}

bool runtime_library_candidate_exists(const std::string& path) {
    struct stat info;
    return !contains_nul(path) && stat(path.c_str(), &info) == 0;
}

OpenedCandidate open_runtime_library_candidate(const RuntimeLibraryCandidate& candidate) {
    return candidate.origin == CandidateOrigin::kSearched ? open_searched(candidate.path)
                                                          : open_through_loader_search(candidate.path);
}

std::string passed_over_message(const OpenedCandidate& opened) {
    return "passed over the velkor_graphics runtime library " + lossy_utf8(opened.path) + ": " + opened.failure +
           " (set VELKOR_RUNTIME_LIBRARY_PATH to a library you trust)";
}

Result<std::string> judged_library_path(const std::string& path) {
    CheckedOpening opening = open_checked_library_file(path);
    if (opening.missing) return Err(lossy_utf8(path) + ": no such file");
    if (!opening.file) return Err(lossy_utf8(path) + ": " + opening.reason);
    // Kept open for good: the path handed out names it.
    const int fd = fcntl(opening.file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Err(lossy_utf8(path) + ": no descriptor to keep it by");
    return proc_fd_path(fd);
}

std::vector<RuntimeLibraryCandidateNote> runtime_library_candidate_notes() {
    std::vector<RuntimeLibraryCandidateNote> notes;
    for (RuntimeLibraryCandidate& candidate : runtime_library_candidates_for(running_executable_path())) {
        std::string note;
        switch (candidate.origin) {
        case CandidateOrigin::kNamed:
            if (candidate.path.empty()) {
                note = "an empty path: VELKOR_RUNTIME_LIBRARY_PATH or VELKOR_RUNTIME_DLL_PATH is set but empty";
            } else if (!runtime_library_candidate_exists(candidate.path)) {
                note = "no such file";
            }
            break;
        case CandidateOrigin::kLoaderSearch:
            note = "the loader's own search";
            break;
        case CandidateOrigin::kSearched: {
            const CheckedOpening opening = open_checked_library_file(candidate.path);
            if (opening.missing) {
                note = "no such file";
            } else if (!opening.file) {
                note = "passed over: " + opening.reason;
            }
            break;
        }
        }
        notes.push_back({std::move(candidate.path), std::move(note)});
    }
    return notes;
}

std::vector<RuntimeLibraryCandidate> runtime_library_candidates_for(const std::optional<std::string>& executable) {
    return runtime_library_candidates_for(executable, std::string(kBuildTimeRuntimeSourceDir) + "/../..");
}

std::vector<RuntimeLibraryCandidate> runtime_library_candidates_for(const std::optional<std::string>& executable,
                                                                    const std::string& source_tree) {
    std::vector<std::string> explicit_paths;
    for (const char* variable : {"VELKOR_RUNTIME_LIBRARY_PATH", "VELKOR_RUNTIME_DLL_PATH"}) {
        if (auto value = environment_path(variable)) explicit_paths.push_back(std::move(*value));
    }

    std::optional<std::filesystem::path> exe_dir;
    if (executable) {
        std::filesystem::path parent = std::filesystem::path(*executable).parent_path();
        if (!parent.empty()) exe_dir = std::move(parent);
    }

    std::vector<RuntimeLibraryCandidate> out;
    if (exe_dir) {
        for (std::string_view name : kRuntimeLibraryNames) {
            out.push_back({(*exe_dir / name).string(), CandidateOrigin::kSearched});
        }
        append_named(out, explicit_paths);
        std::filesystem::path dir = *exe_dir;
        for (int i = 0; i < kSearchedDirectories; ++i) {
            append_build_outputs(out, dir, false);
            std::filesystem::path parent = dir.parent_path();
            if (parent.empty() || parent == dir) break;
            dir = std::move(parent);
        }
    } else {
        append_named(out, explicit_paths);
    }
    for (std::string_view name : kRuntimeLibraryNames) {
        out.push_back({std::string(name), CandidateOrigin::kLoaderSearch});
    }
    append_build_outputs(out, std::filesystem::path(source_tree), true);
    return out;
}

std::vector<std::string> runtime_library_candidate_paths_for(const std::optional<std::string>& executable) {
    std::vector<std::string> paths;
    for (RuntimeLibraryCandidate& candidate : runtime_library_candidates_for(executable)) {
        paths.push_back(std::move(candidate.path));
    }
    return paths;
}

std::vector<std::string> runtime_library_candidate_paths() {
    return runtime_library_candidate_paths_for(running_executable_path());
}

}  // namespace velkor
