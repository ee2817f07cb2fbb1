// The hosts' launchers: the game module checked and loaded by its path, and
// the host core loaded after it.
#include "launch.hpp"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/host_common/command_line.hpp"

namespace host {
namespace {

namespace fs = std::filesystem;

// The SONAME by which the host core finds the module. open_module compares the object loaded under
// it with the file it just opened.
constexpr const char* kModuleSoname = "libkippamo_fenzo.so";

// What every game module exports and the hosts call.
constexpr const char* kModuleSymbols[] = {"velkor_aot_bind_runtime_globals", "main", "tick", "render", "host_i32",
                                          "host_f32", "gfx_cmd_i32", "gfx_cmd_f32", "gfx_cmd_u8"};

// The game's names the module lacks, separated by commas.
std::string missing_symbols(void* module) {
    std::string missing;
    // Every name is checked, with no early exit, so all missing names are reported together.
    for (const char* symbol : kModuleSymbols) {
        if (dlsym(module, symbol) == nullptr) missing += std::string(missing.empty() ? "" : ", ") + symbol;
    }
    return missing;
}

// Opens the module after checking it is the game module; null after adding
// why to `refused`.
void* open_module(const std::string& given, std::vector<std::string>* refused) {
    // An absolute path, so that dlopen opens this file and never searches.
    std::error_code ec;
    // When the absolute path cannot be formed, the given text is used as it stands.
    const fs::path absolute = fs::absolute(given, ec);
    const std::string path = ec ? given : absolute.lexically_normal().string();
    // The ELF check comes before dlopen, because the loader maps what the headers promise and a
    // file cut short could crash it.
    if (std::string problem = check_elf(path); !problem.empty()) {
        refused->push_back(std::move(problem));
        return nullptr;
    }
    // RTLD_NOW resolves every symbol now, so an unresolved dependency fails here, not at a first
    // call. RTLD_LOCAL keeps the module's symbols out of the global scope.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        refused->push_back("cannot load the game module " + path + ": " + dlerror());
        return nullptr;
    }
    // The host core finds the module by its SONAME; a library under another
    // name would make the loader search for (and map) a second copy.
    void* by_name = dlopen(kModuleSoname, RTLD_NOW | RTLD_NOLOAD);
    if (by_name != nullptr) dlclose(by_name);
    std::string why;
    // Equal handles mean the file just opened is the object known by the SONAME. Otherwise another
    // object, or none, answers to that name.
    if (by_name != module) {
        why = path + " is not the Kippamo Fenzo game module (its SONAME is not " + kModuleSoname + ")";
    } else if (const std::string missing = missing_symbols(module); !missing.empty()) {
        why = path + " is not the Kippamo Fenzo game module: it lacks " + missing;
    }
    // On any refusal the module is closed again, so nothing of it stays loaded.
    if (why.empty()) return module;
    refused->push_back(std::move(why));
    dlclose(module);
    return nullptr;
}

}  // namespace

std::string exe_dir() {
    std::error_code ec;
    // When the running program's link cannot be read, the current folder "." is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

std::string check_elf(const std::string& path) {
    std::error_code ec;
    // status follows links, so a link to a regular file passes as a file.
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return "no game module at " + path;
    if (!fs::is_regular_file(status)) return path + " is not a file";
    const auto size = static_cast<std::uint64_t>(fs::file_size(path, ec));
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) return "cannot read " + path + ": " + std::strerror(errno);

    Elf64_Ehdr header{};
    // Only four bytes are read first, so a file that is not ELF is reported as such before its
    // size is measured against the whole header.
    if (size < 4 || !in.read(reinterpret_cast<char*>(&header), 4)) return path + " is empty or unreadable";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return path + " is not a shared library (no ELF header)";
    // Elf64_Ehdr is 64 bytes; a file with the ELF magic but fewer bytes is reported as truncated.
    if (size < sizeof header) {
        return path + " is truncated: " + std::to_string(size) + " bytes, shorter than its ELF header";
    }
    in.seekg(0);
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != EM_X86_64) {
        return path + " is not an x86-64 library";
    }
    if (header.e_type != ET_DYN) return path + " is not a shared library";

    // The file must reach the end of both header tables, each offset plus count times entry size.
    // The values are widened to 64 bits so the product cannot wrap. For example, e_phoff 64 with 9
    // entries of 56 bytes needs 568.
    std::uint64_t needed = std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * header.e_phentsize;
    needed = std::max(needed, std::uint64_t{header.e_shoff} + std::uint64_t{header.e_shnum} * header.e_shentsize);
    // Program headers are read only when both tables fit in the file and the entry size matches
    // Elf64_Phdr, so the read stays inside the file.
    if (needed <= size && header.e_phentsize == sizeof(Elf64_Phdr)) {
        std::vector<Elf64_Phdr> segments(header.e_phnum);
        in.seekg(static_cast<std::streamoff>(header.e_phoff));
        in.read(reinterpret_cast<char*>(segments.data()),
                static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr)));
        for (const Elf64_Phdr& segment : segments) {
            // Each loadable segment must also lie within the file, up to its offset plus its size
            // on disk.
            if (segment.p_type == PT_LOAD) needed = std::max(needed, segment.p_offset + segment.p_filesz);
        }
    }
    if (needed > size) {
        return path + " is truncated: " + std::to_string(size) + " bytes, its ELF headers need " +
               std::to_string(needed);
    }
    return {};
}

void* load_module(const std::string& name, const std::string& module, const std::string& assets,
                  std::vector<std::string> refused) {
    void* loaded = open_module(module, &refused);
    std::error_code ec;
    // The asset folder is checked even when the module was refused, so a single run reports both
    // problems.
    if (!fs::is_directory(assets, ec)) {
        refused.push_back("no asset folder at " + assets + " (build the target stand_in_assets, or pass --assets)");
    }
    // Errors passed in by the caller also cause a refusal, even when the module and the asset
    // folder are fine.
    if (refused.empty()) return loaded;
    // A module that did open is closed again whenever anything was refused.
    if (loaded != nullptr) dlclose(loaded);
    refuse(name, refused);
    return nullptr;
}

void* core_entry(const std::string& name, const std::string& dir, const char* file, const char* symbol) {
    const std::string core_path = (fs::path(dir) / file).string();
    // The core's path is `dir` joined with `file`.
    void* core = dlopen(core_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr) {
        say(name, "cannot load the host core " + core_path + ": " + dlerror());
        return nullptr;
    }
    // Gives the entry's address, or null after saying which symbol the core lacks.
    void* entry = dlsym(core, symbol);
    if (entry == nullptr) say(name, core_path + " lacks " + symbol);
    return entry;
}

}  // namespace host
