// A new folder of its own under the system's temporary folder, removed with
// everything in it when the object goes, also when the test stopped early.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "velkor_test")
        : TemporaryFolder(prefix, std::filesystem::temp_directory_path()) {}
    // Under another folder: for a test whose other user must reach it, since
    // the run's own TMPDIR may be closed to others.
    TemporaryFolder(const std::string& prefix, const std::filesystem::path& base) {
        std::string pattern = (base / (prefix + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a folder " << pattern << ": " << std::strerror(errno);
        } else {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
