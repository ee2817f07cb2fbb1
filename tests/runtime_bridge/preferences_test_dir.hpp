// A fresh storage directory per test, with the environment's roots cleared
// (and put back after the test).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runtime_bridge/bridge_state.hpp"
#include "support/temporary_folder.hpp"

namespace velkor {

namespace fs = std::filesystem;

class PreferenceDir : public BridgeState {
protected:
    void SetUp() override {
        BridgeState::SetUp();
        ASSERT_FALSE(folder_.path().empty());
        dir_ = folder_.path();
        unsetenv("VELKOR_STORAGE_DIR");
        unsetenv("XDG_DATA_HOME");
        unsetenv("HOME");
    }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The names in a directory, to see that no temporary file is left over.
    static std::set<std::string> names_in(const fs::path& directory) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
        return names;
    }

    test_support::TemporaryFolder folder_{"prefs"};
    fs::path dir_;
};

}  // namespace velkor
