// The name a host calls itself in its messages when run by a given command:
// what its line pointing to --help begins with, read from a refused run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/run_program.hpp"

namespace test_support {

// Empty, after a failure, when the host did not end with that line.
inline std::string called_name(const std::string& command) {
    const ProgramRun run = run_program({command, "--bogus"}, Streams::OutputAndErrors);
    const std::string pointer = " --help lists the options.\n";
    if (!run.output.ends_with(pointer)) {
        ADD_FAILURE() << command << " --bogus did not end with the line pointing to --help:\n" << run.output;
        return {};
    }
    const std::size_t end = run.output.size() - pointer.size();
    const std::size_t line = end == 0 ? std::string::npos : run.output.rfind('\n', end - 1);
    const std::size_t from = line == std::string::npos ? 0 : line + 1;
    return run.output.substr(from, end - from);
}

}  // namespace test_support
