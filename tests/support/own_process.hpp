// Runs a test's body in a process of its own, started afresh from this test
// program, for a test that needs state the module keeps for the life of the
// process (a runtime library loaded once, a table poisoned for good) to be as
// a new process has it, whatever ran before it in this process.
//
// The child is the test program itself, run again for this one test (a
// GoogleTest "threadsafe" death test): it starts with nothing loaded, runs
// the test's fixture set-up and the test function again up to this call,
// then the body, and ends without the fixture's tear-down. Failures that the
// child meets on the way (a set-up that fails only there) and the body's own
// come back in this test's failure message; a crash in the body fails this
// test too.
#pragma once

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace test_support {

namespace own_process_detail {

// Writes to `to`, a descriptor of the parent's view of standard error.
inline void print_failure(int to, const ::testing::TestPartResult& result, const char* when) {
    dprintf(to, "%s:%d: Failure%s\n%s\n", result.file_name() != nullptr ? result.file_name() : "?",
            result.line_number(), when, result.message());
}

// Prints the failed parts of a test's result; true when there were any.
inline bool print_failures(int to, const ::testing::TestResult& result, const char* when) {
    bool failed = false;
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (!part.failed()) continue;
        failed = true;
        print_failure(to, part, when);
    }
    return failed;
}

// Takes the body's failures, from the threads given, in place of whatever
// reporter was there (a check around the call included), and prints each
// as it comes, so that a crash later in the body keeps what failed before.
class PrintedFailures : public ::testing::ScopedFakeTestPartResultReporter {
public:
    PrintedFailures(InterceptMode mode, int to, std::atomic<bool>& failed)
        : ScopedFakeTestPartResultReporter(mode, nullptr), to_(to), failed_(failed) {}
    void ReportTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        failed_ = true;
        print_failure(to_, result, "");
    }

private:
    int to_;
    std::atomic<bool>& failed_;
};

// A child whose fixture's set-up stopped the test (a failed ASSERT) never
// reaches the body; GoogleTest then ends it with status 1 but, as in any
// death-test child, prints nothing. This prints what failed once the child's
// tests are done.
class ReportChildFailures : public ::testing::Environment {
public:
    void TearDown() override {
        // Only in a death-test child: elsewhere GoogleTest printed them.
        if (GTEST_FLAG_GET(internal_run_death_test).empty()) return;
        const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
        for (int s = 0; s < tests.total_test_suite_count(); ++s) {
            const ::testing::TestSuite& suite = *tests.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                print_failures(STDERR_FILENO, *suite.GetTestInfo(t)->result(),
                               " (in the child, which ended before the body)");
            }
        }
    }
};

inline ::testing::Environment* const report_child_failures =
    ::testing::AddGlobalTestEnvironment(new ReportChildFailures);

}  // namespace own_process_detail

// In the child: prints the failures the test met before the body, runs the
// body, printing its failures as they come, to standard error as the parent
// reads it (also while the body captures its own), and exits 0 only when
// there were none at all.
[[noreturn]] inline void run_child_body(const std::function<void()>& body) {
    const int parent_reads = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int to = parent_reads >= 0 ? parent_reads : STDERR_FILENO;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const bool failed_before =
        test != nullptr && own_process_detail::print_failures(to, *test->result(), " (in the child, before the body)");
    std::atomic<bool> failed{false};
    {
        // Every thread's failures, and this thread's even where a check
        // around the call intercepts them first.
        using Mode = ::testing::ScopedFakeTestPartResultReporter;
        const own_process_detail::PrintedFailures all_threads(Mode::INTERCEPT_ALL_THREADS, to, failed);
        const own_process_detail::PrintedFailures this_thread(Mode::INTERCEPT_ONLY_CURRENT_THREAD, to, failed);
        body();
    }
    std::fflush(nullptr);
    std::_Exit(failed_before || failed ? 1 : 0);
}

inline void in_own_process(const std::function<void()>& body) {
    // A forked child would inherit this process's state; a child started
    // anew does not.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_child_body(body), ::testing::ExitedWithCode(0), "");
}

}  // namespace test_support
