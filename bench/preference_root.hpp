// A preference root for a benchmark run of the game: a new, empty folder of
// this run's own, removed with what the game saved in it when it goes.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/runtime_bridge/preferences.hpp"

namespace velkor::game {

struct PreferenceRoot {
    PreferenceRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kippamo-bench-prefs-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("cannot make the preference folder");
            std::abort();
        }
        path = pattern;
        set_preference_storage_root(path);
    }
    ~PreferenceRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    PreferenceRoot(const PreferenceRoot&) = delete;
    PreferenceRoot& operator=(const PreferenceRoot&) = delete;
    std::filesystem::path path;
};

}  // namespace velkor::game
