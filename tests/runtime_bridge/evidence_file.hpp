// A fresh evidence log in a temporary directory, named by the evidence variable
// for the life of the fixture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class EvidenceFile {
public:
    EvidenceFile() {
        char pattern[] = "/tmp/velkor_evidence_XXXXXX";
        const char* dir = mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        dir_ = dir == nullptr ? "/tmp" : dir;
        path_ = dir_ + "/log.txt";
        setenv("VELKOR_ASSET_EXTERN_SEAM_EVIDENCE", path_.c_str(), 1);
    }
    ~EvidenceFile() {
        unsetenv("VELKOR_ASSET_EXTERN_SEAM_EVIDENCE");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string dir_;
    std::string path_;
};
