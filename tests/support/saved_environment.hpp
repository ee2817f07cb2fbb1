// Puts the process's environment back as it was when the guard was made: a
// variable set since is removed, a changed or removed one gets its old value
// again. Tests that run in one process read what earlier tests left there.
#pragma once

#include <stdlib.h>

#include <map>
#include <string>

extern char** environ;

namespace test_support {

class SavedEnvironment {
public:
    SavedEnvironment() : saved_(current()) {}
    ~SavedEnvironment() {
        const auto now = current();
        for (const auto& [name, value] : now) {
            if (saved_.count(name) == 0) unsetenv(name.c_str());
        }
        for (const auto& [name, value] : saved_) {
            const auto it = now.find(name);
            if (it == now.end() || it->second != value) setenv(name.c_str(), value.c_str(), 1);
        }
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    static std::map<std::string, std::string> current() {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const auto equals = text.find('=');
            if (equals != std::string::npos) variables.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
        return variables;
    }

    std::map<std::string, std::string> saved_;
};

}  // namespace test_support
