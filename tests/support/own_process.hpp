// Runs a test's body in a process of its own, started afresh from this test
// program, for a test that needs state the module keeps for the life of the
// process (a runtime library loaded once, a table poisoned for good) to be as
// a new process has it, whatever ran before it in this process.
//
// The child is the test program itself, run again for this one test (a
// GoogleTest "threadsafe" death test): it starts with nothing loaded, runs
// the test's fixture set-up, then the body. The body's failures come back in
// this test's failure message; a crash in the body fails this test too.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace test_support {

// In the child: runs the body, writes its failures to standard error (which
// the parent shows) and exits 0 only when there were none.
[[noreturn]] inline void run_child_body(const std::function<void()>& body) {
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter collect(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() != nullptr ? result.file_name() : "?",
                     result.line_number(), result.message());
    }
    std::fflush(nullptr);
    std::_Exit(failed ? 1 : 0);
}

inline void in_own_process(const std::function<void()>& body) {
    // A forked child would inherit this process's state; a child started
    // anew does not.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_child_body(body), ::testing::ExitedWithCode(0), "");
}

}  // namespace test_support
