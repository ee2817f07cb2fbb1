// Runs a binary tool (nm, readelf) on the built module and gives the lines it
// printed. The tool reaches the module through a link in a folder whose name
// holds a blank and a quote, as a checkout's path may.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/run_program.hpp"

inline std::vector<std::string> module_tool_lines(std::vector<std::string> command) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::string folder = (fs::temp_directory_path() / "kippamo o'brien XXXXXX").string();
    EXPECT_NE(mkdtemp(folder.data()), nullptr) << folder;
    const fs::path link = fs::path(folder) / "libkippamo_fenzo.so";
    std::error_code ec;
    fs::create_symlink(VELKOR_MODULE_PATH, link, ec);
    EXPECT_FALSE(ec) << link << ": " << ec.message();
    command.push_back(link.string());
    const test_support::ProgramRun run = test_support::run_program(command);
    fs::remove_all(folder, ec);
    EXPECT_EQ(run.status, 0) << command.front() << " on " << link << "\n" << run.output;
    std::istringstream output(run.output);
    for (std::string line; std::getline(output, line);) lines.push_back(line);
    return lines;
}
