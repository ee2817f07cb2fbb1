// A fresh evidence log in a temporary directory, named by the evidence variable
// for the life of the fixture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temporary_folder.hpp"

class EvidenceFile {
public:
    EvidenceFile() : path_((folder_.path() / "log.txt").string()) {
        setenv("VELKOR_ASSET_EXTERN_SEAM_EVIDENCE", path_.c_str(), 1);
    }
    ~EvidenceFile() { unsetenv("VELKOR_ASSET_EXTERN_SEAM_EVIDENCE"); }
    const std::string& path() const { return path_; }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    test_support::TemporaryFolder folder_{"velkor_evidence"};
    std::string path_;
};
