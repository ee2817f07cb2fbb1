// The module exports exactly the C names of the expected lists (one file per
// area in exports/) and, besides them, only C++ names of namespace velkor; it
// is linked with full RELRO.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "interface/module_tool.hpp"

namespace {

std::set<std::string> expected_c_names() {
    std::set<std::string> names;
    // Every file in the exports folder is read, one name per line. Blank lines and lines starting
    // with # are skipped.
    for (const auto& entry : std::filesystem::directory_iterator(VELKOR_EXPORTS_DIR)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // A name listed twice fails the test, whether the two entries are in the same file or
            // in different files. It still counts once in the set.
            EXPECT_TRUE(names.insert(line).second) << "listed twice: " << line;
        }
    }
    return names;
}

struct DynamicSymbols {
    std::set<std::string> c_names;
    std::set<std::string> other_cpp_names;  // demangled names outside namespace velkor
};

DynamicSymbols read_dynamic_symbols() {
    DynamicSymbols symbols;
    std::set<std::string> mangled;
    // With --defined-only, names the module only imports are left out. In POSIX format each line
    // starts with the name, followed by a space.
    for (const std::string& line : module_tool_lines({"nm", "-D", "--defined-only", "--format=posix"})) {
        const std::string name = line.substr(0, line.find(' '));
        // A leading _Z marks a mangled C++ name. Every other name is counted as a C name.
        if (name.rfind("_Z", 0) == 0) {
            mangled.insert(name);
        } else {
            symbols.c_names.insert(name);
        }
    }
    for (const auto& name : mangled) {
        int status = 0;
        // If demangling fails, status is nonzero and demangled is null. The mangled text is then
        // kept, and freeing the null pointer does nothing.
        char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        const std::string text = status == 0 ? demangled : name;
        std::free(demangled);
        // The text counts as velkor's if it starts with "velkor::" or contains " velkor::". The
        // second test covers forms such as "vtable for velkor::X" and "typeinfo for velkor::X".
        const bool ours = text.rfind("velkor::", 0) == 0 || text.find(" velkor::") != std::string::npos;
        if (!ours) symbols.other_cpp_names.insert(text);
    }
    return symbols;
}

TEST(Exports, CNamesMatchTheExpectedListExactly) {
    const auto expected = expected_c_names();
    const auto actual = read_dynamic_symbols();
    // The check runs in both directions. The first loop finds listed names that are missing from
    // the module, and the second finds exported names that are not listed.
    for (const auto& name : expected) {
        EXPECT_TRUE(actual.c_names.count(name)) << "not exported: " << name;
    }
    for (const auto& name : actual.c_names) {
        EXPECT_TRUE(expected.count(name)) << "exported but not expected: " << name;
    }
}

TEST(Exports, NoCppNameOutsideNamespaceVelkorLeaks) {
    const auto actual = read_dynamic_symbols();
    for (const auto& name : actual.other_cpp_names) ADD_FAILURE() << "leaked: " << name;
}

// Full RELRO: a PT_GNU_RELRO segment, and immediate binding (DF_BIND_NOW or
// DF_1_NOW in the dynamic section), so the relocated data can be sealed
// read-only once the module is loaded.
TEST(Exports, ModuleIsLinkedWithFullRelro) {
    std::ifstream in(VELKOR_MODULE_PATH, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file size and program header table are checked before any header is read. Only 64-bit
    // images are accepted.
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    ASSERT_EQ(header.e_phentsize, sizeof(Elf64_Phdr));
    ASSERT_LE(header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr), image.size());

    bool relro = false, bind_now = false, dynamic_seen = false;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_GNU_RELRO) relro = true;
        if (segment.p_type != PT_DYNAMIC) continue;
        dynamic_seen = true;
        ASSERT_LE(segment.p_offset + segment.p_filesz, image.size());
        // The loop walks the dynamic entries until it reaches DT_NULL or the end of the segment's
        // file bytes, whichever comes first.
        for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= segment.p_filesz; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + segment.p_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            // Any one of three forms counts as immediate binding: the old DT_BIND_NOW tag, the
            // DF_BIND_NOW flag in DT_FLAGS, or the DF_1_NOW flag in DT_FLAGS_1.
            if (entry.d_tag == DT_BIND_NOW) bind_now = true;
            if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) bind_now = true;
            if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0) bind_now = true;
        }
    }
    EXPECT_TRUE(dynamic_seen);
    EXPECT_TRUE(relro) << "no PT_GNU_RELRO segment";
    EXPECT_TRUE(bind_now) << "not linked with -z now";
}

}  // namespace
