// Dynamic loading: one loader handle, symbol lookup, and where the graphics runtime library is searched.
#include "runtime/runtime_bridge/dynamic_library.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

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

void append_paths(std::vector<RuntimeLibraryCandidate>& out, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) out.push_back({path, std::nullopt});
}

void append_build_outputs(std::vector<RuntimeLibraryCandidate>& out, const std::filesystem::path& dir,
                          bool only_existing) {
    for (std::string_view name : kRuntimeLibraryNames) {
        for (std::string_view sub : kBuildOutputSubdirs) {
            std::string candidate = (dir / sub / name).string();
            if (!only_existing || runtime_library_candidate_exists(candidate)) {
                out.push_back({std::move(candidate), dir.string()});
            }
        }
    }
}

// This user and root are the only owners whose files we run unasked.
bool trusted_owner(uid_t owner) { return owner == 0 || owner == geteuid(); }

// One step of a build output's path. A link must be ours or root's, since its
// owner chooses where it leads (its own mode bits mean nothing); what it
// leads to, or the entry itself, must be ours or root's and closed to others.
bool trusted_entry(const std::filesystem::path& entry) {
    struct stat own;
    if (lstat(entry.c_str(), &own) != 0) return false;
    if (S_ISLNK(own.st_mode)) {
        if (!trusted_owner(own.st_uid)) return false;
        if (stat(entry.c_str(), &own) != 0) return false;
    }
    return trusted_owner(own.st_uid) && (own.st_mode & S_IWOTH) == 0;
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
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Library::~Library() {
    if (handle_ != nullptr) dlclose(handle_);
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

// Every step below the build root counts: whoever may write into any of
// runtime, build, bin, Release or Debug can swap the file. The build root
// itself is left out: it holds the executable or one of its ancestors.
bool runtime_library_candidate_trusted(const RuntimeLibraryCandidate& candidate) {
    if (!candidate.build_root) return true;
    const std::string& root = *candidate.build_root;
    if (contains_nul(candidate.path) || candidate.path.compare(0, root.size(), root) != 0) return false;
    std::filesystem::path entry(root);
    for (const auto& step : std::filesystem::path(candidate.path.substr(root.size())).relative_path()) {
        entry /= step;
        if (!trusted_entry(entry)) return false;
    }
    return true;
}

std::vector<RuntimeLibraryCandidate> runtime_library_candidates_for(const std::optional<std::string>& executable) {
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
        for (std::string_view name : kRuntimeLibraryNames) out.push_back({(*exe_dir / name).string(), std::nullopt});
        append_paths(out, explicit_paths);
        std::filesystem::path dir = *exe_dir;
        for (int i = 0; i < kSearchedDirectories; ++i) {
            append_build_outputs(out, dir, false);
            std::filesystem::path parent = dir.parent_path();
            if (parent.empty() || parent == dir) break;
            dir = std::move(parent);
        }
    } else {
        append_paths(out, explicit_paths);
    }
    for (std::string_view name : kRuntimeLibraryNames) out.push_back({std::string(name), std::nullopt});
    append_build_outputs(out, std::filesystem::path(kBuildTimeRuntimeSourceDir) / ".." / "..", true);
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
