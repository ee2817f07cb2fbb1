// The hosts' launchers: the game module checked and loaded by its path, and
// the host core loaded after it.
#include "launch.hpp"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleSoname = "libkippamo_fenzo.so";

// What every game module exports and the hosts call.
constexpr const char* kModuleSymbols[] = {"velkor_aot_bind_runtime_globals", "main", "tick", "render", "host_i32",
                                          "host_f32", "gfx_cmd_i32", "gfx_cmd_f32", "gfx_cmd_u8"};

}  // namespace

std::string exe_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

std::string check_elf(const std::string& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return "no game module at " + path;
    if (!fs::is_regular_file(status)) return path + " is not a file";
    const auto size = static_cast<std::uint64_t>(fs::file_size(path, ec));
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) return "cannot read " + path + ": " + std::strerror(errno);

    Elf64_Ehdr header{};
    if (size < 4 || !in.read(reinterpret_cast<char*>(&header), 4)) return path + " is empty or unreadable";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return path + " is not a shared library (no ELF header)";
    if (size < sizeof header) {
        return path + " is truncated: " + std::to_string(size) + " bytes, shorter than its ELF header";
    }
    in.seekg(0);
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != EM_X86_64) {
        return path + " is not an x86-64 library";
    }
    if (header.e_type != ET_DYN) return path + " is not a shared library";

    std::uint64_t needed = std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * header.e_phentsize;
    needed = std::max(needed, std::uint64_t{header.e_shoff} + std::uint64_t{header.e_shnum} * header.e_shentsize);
    if (needed <= size && header.e_phentsize == sizeof(Elf64_Phdr)) {
        std::vector<Elf64_Phdr> segments(header.e_phnum);
        in.seekg(static_cast<std::streamoff>(header.e_phoff));
        in.read(reinterpret_cast<char*>(segments.data()),
                static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr)));
        for (const Elf64_Phdr& segment : segments) {
            if (segment.p_type == PT_LOAD) needed = std::max(needed, segment.p_offset + segment.p_filesz);
        }
    }
    if (needed > size) {
        return path + " is truncated: " + std::to_string(size) + " bytes, its ELF headers need " +
               std::to_string(needed);
    }
    return {};
}

void* load_module(const char* program, const std::string& given) {
    // An absolute path, so that dlopen opens this file and never searches.
    std::error_code ec;
    const fs::path absolute = fs::absolute(given, ec);
    const std::string path = ec ? given : absolute.lexically_normal().string();
    if (const std::string problem = check_elf(path); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
        return nullptr;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load the game module %s: %s\n", program, path.c_str(), dlerror());
        return nullptr;
    }
    // The host core finds the module by its SONAME; a library under another
    // name would make the loader search for (and map) a second copy.
    void* by_name = dlopen(kModuleSoname, RTLD_NOW | RTLD_NOLOAD);
    if (by_name != nullptr) dlclose(by_name);
    if (by_name != module) {
        std::fprintf(stderr, "%s: %s is not the Kippamo Fenzo game module (its SONAME is not %s)\n", program,
                     path.c_str(), kModuleSoname);
        dlclose(module);
        return nullptr;
    }
    std::string missing;
    for (const char* symbol : kModuleSymbols) {
        if (dlsym(module, symbol) == nullptr) missing += std::string(missing.empty() ? "" : ", ") + symbol;
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "%s: %s is not the Kippamo Fenzo game module: it lacks %s\n", program, path.c_str(),
                     missing.c_str());
        dlclose(module);
        return nullptr;
    }
    return module;
}

void* core_entry(const char* program, const std::string& dir, const char* file, const char* symbol) {
    const std::string core_path = (fs::path(dir) / file).string();
    void* core = dlopen(core_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr) {
        std::fprintf(stderr, "%s: cannot load the host core %s: %s\n", program, core_path.c_str(), dlerror());
        return nullptr;
    }
    void* entry = dlsym(core, symbol);
    if (entry == nullptr) std::fprintf(stderr, "%s: %s lacks %s\n", program, core_path.c_str(), symbol);
    return entry;
}

}  // namespace host
