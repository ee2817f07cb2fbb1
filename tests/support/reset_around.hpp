// A fixture that puts process-wide state back before each test and again
// after it, through the function given, so that the test neither depends on
// nor leaves behind what other tests in the same process did.
#pragma once

#include <gtest/gtest.h>

namespace test_support {

template <void (*kReset)()>
class ResetAround : public ::testing::Test {
protected:
    void SetUp() override { kReset(); }
    void TearDown() override { kReset(); }
};

}  // namespace test_support
