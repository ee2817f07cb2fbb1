// The environment variables that the in-process host tests and the host core
// set, each put back as it was when the object goes, so that no later test in
// the same process, and no host it starts, inherits them.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

class SavedEnvironment {
public:
    SavedEnvironment() {
        for (const char* name : kNames) {
            const char* value = getenv(name);
            saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
        }
    }
    ~SavedEnvironment() {
        for (const Saved& s : saved_) {
            if (s.set) {
                setenv(s.name, s.value.c_str(), 1);
            } else {
                unsetenv(s.name);
            }
        }
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    static constexpr const char* kNames[] = {"STAND_IN_FULL_DISK", "VELKOR_STORAGE_DIR",
                                             "VELKOR_RUNTIME_LIBRARY_PATH", "TMPDIR"};
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
};
