// The module exports exactly the C names of the expected lists (one file per
// area in exports/) and, besides them, only C++ names of namespace velkor.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

std::set<std::string> expected_c_names() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(VELKOR_EXPORTS_DIR)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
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
    const std::string command = std::string("nm -D --defined-only --format=posix ") + VELKOR_MODULE_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return symbols;
    char buffer[4096];
    std::set<std::string> mangled;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind("_Z", 0) == 0) {
            mangled.insert(name);
        } else {
            symbols.c_names.insert(name);
        }
    }
    EXPECT_EQ(pclose(pipe), 0);
    for (const auto& name : mangled) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        const std::string text = status == 0 ? demangled : name;
        std::free(demangled);
        const bool ours = text.rfind("velkor::", 0) == 0 || text.find(" velkor::") != std::string::npos;
        if (!ours) symbols.other_cpp_names.insert(text);
    }
    return symbols;
}

TEST(Exports, CNamesMatchTheExpectedListExactly) {
    const auto expected = expected_c_names();
    const auto actual = read_dynamic_symbols();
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

}  // namespace
