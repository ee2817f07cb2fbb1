// A fresh folder for each headless host test, removed with all that the host
// left in it. Its name holds a blank and a quote, as a checkout's path may, so
// every path a test hands the host has them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class HostTestDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "headless test's files XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // The folders here named as the host names its fresh preference folders.
    std::size_t preference_folders() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            count += entry.path().filename().string().rfind("kippamo-headless-", 0) == 0 ? 1 : 0;
        }
        return count;
    }
    std::filesystem::path dir;
};
