// The boundary of a developer-services guest hook: nothing unwinds into
// compiled guest code, so a failure inside a hook (out of memory) ends the
// process with a text naming what failed.
#pragma once

#include <utility>

#include "runtime/common/fatal.hpp"

namespace velkor {

template <class Body>
void guest_hook(const char* failure, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        fatal(failure);
    }
}

}  // namespace velkor
