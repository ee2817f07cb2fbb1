// A Result's value as an optional, for a test to compare whole: a failed step
// then fails the check with its own message instead of being read.
#pragma once

#include <optional>

#include "velkor/result.hpp"

namespace test_support {

template <class T>
std::optional<T> value_of(const velkor::Result<T>& result) {
    if (!result.ok()) return std::nullopt;
    return *result;
}

}  // namespace test_support
