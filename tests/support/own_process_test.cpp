// The test support's own checks: a body run in a process of its own fails
// the calling test whenever the child fails, set-up included, and passes in
// a process that holds none of the caller's state; output captured in memory
// keeps all that was written and gives the stream back as it was.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/captured_output.hpp"
#include "support/own_process.hpp"
#include "support/saved_environment.hpp"

namespace {

// Set in this process's environment by the test before its body goes to a
// child, which inherits it: the fixture's set-up then knows where it runs.
constexpr const char* kInChild = "OWN_PROCESS_TEST_CHILD";

// State of the calling process, set before the body goes to a child; a
// child started afresh has none of it.
bool g_caller_state = false;

enum class SetUpInChild { Passes, Expects, Asserts };

struct ChildCase {
    const char* name;
    SetUpInChild set_up;
    void (*body)();
    // Text that the calling test's one failure holds; empty when it passes.
    std::string failure;
};

void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }

// A crash that leaves no core file behind.
[[noreturn]] void crash() {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::abort();
}

class InOwnProcess : public ::testing::TestWithParam<ChildCase> {
protected:
    void SetUp() override {
        if (getenv(kInChild) == nullptr) return;
        if (GetParam().set_up == SetUpInChild::Expects) ADD_FAILURE() << "set-up failed in the child";
        if (GetParam().set_up == SetUpInChild::Asserts) FAIL() << "set-up stopped in the child";
    }

    test_support::SavedEnvironment environment;
};

TEST_P(InOwnProcess, FailsTheCallingTestExactlyWhenTheChildFails) {
    const ChildCase& c = GetParam();
    // The child runs this function again up to the call; only the caller
    // sets these.
    if (getenv(kInChild) == nullptr) {
        setenv(kInChild, "1", 1);
        g_caller_state = true;
    }
    if (c.failure.empty()) {
        test_support::in_own_process(c.body);
    } else {
        EXPECT_NONFATAL_FAILURE(test_support::in_own_process(c.body), c.failure);
    }
    g_caller_state = false;
}

void passes() { EXPECT_FALSE(g_caller_state) << "the body ran in a process that holds the caller's state"; }

INSTANTIATE_TEST_SUITE_P(
    Children, InOwnProcess,
    ::testing::Values(
        ChildCase{"PassingBody", SetUpInChild::Passes, passes, ""},
        ChildCase{"FailedExpectation", SetUpInChild::Passes,
                  [] { EXPECT_EQ(1 + 1, 3) << "an expectation failed in the child"; },
                  "an expectation failed in the child"},
        ChildCase{"FailedAssertion", SetUpInChild::Passes,
                  [] { ASSERT_TRUE(false) << "an assertion failed in the child"; },
                  "an assertion failed in the child"},
        ChildCase{"FailureOnAnotherThread", SetUpInChild::Passes,
                  [] { std::thread([] { ADD_FAILURE() << "failed on the body's thread"; }).join(); },
                  "failed on the body's thread"},
        ChildCase{"Crash", SetUpInChild::Passes, [] { crash(); }, "Terminated by signal " + std::to_string(SIGABRT)},
        // What failed before the crash still comes back.
        ChildCase{"FailureThenCrash", SetUpInChild::Passes,
                  [] {
                      ADD_FAILURE() << "failed before the crash";
                      crash();
                  },
                  "failed before the crash"},
        // The body's own capture of standard error does not swallow it.
        ChildCase{"FailureWhileStandardErrorIsCaptured", SetUpInChild::Passes,
                  [] {
                      const test_support::CapturedOutput errors(STDERR_FILENO);
                      ADD_FAILURE() << "failed while standard error was captured";
                  },
                  "failed while standard error was captured"},
        ChildCase{"Exception", SetUpInChild::Passes, [] { throw std::runtime_error("thrown in the child"); },
                  "thrown in the child"},
        ChildCase{"SetUpFailsInTheChild", SetUpInChild::Expects, passes, "set-up failed in the child"},
        ChildCase{"SetUpStopsInTheChild", SetUpInChild::Asserts, passes, "set-up stopped in the child"}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes on both sides of a capture inside another: the inner one holds only
// what came while it lived, more than a pipe holds, stdio's buffer included,
// and hands the stream back to the outer one.
TEST(CapturedOutput, KeepsAllThatWasWrittenWhileItLivedAndGivesTheStreamBack) {
    struct stat before {};
    ASSERT_EQ(fstat(STDOUT_FILENO, &before), 0);
    test_support::CapturedOutput outside;
    std::printf("before ");
    std::string inside_text;
    const std::string line(1023, 'x');
    {
        test_support::CapturedOutput inside;
        ASSERT_EQ(write(STDOUT_FILENO, "written ", 8), 8);
        for (int i = 0; i < 1024; ++i) std::printf("%s\n", line.c_str());
        std::printf("buffered");
        inside_text = inside.finish();
        EXPECT_EQ(inside.finish(), "");
    }
    std::printf("after");
    EXPECT_EQ(outside.finish(), "before after");
    std::string expected = "written ";
    for (int i = 0; i < 1024; ++i) expected += line + "\n";
    expected += "buffered";
    EXPECT_TRUE(inside_text == expected) << inside_text.size() << " bytes kept of " << expected.size();
    struct stat now {};
    ASSERT_EQ(fstat(STDOUT_FILENO, &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(now.st_dev, before.st_dev);
}

}  // namespace
