// The C boundary: an exported C function runs its body through c_boundary, so
// that an allocation failure ends the process through fatal with a text naming
// what could not be allocated, instead of unwinding into a C caller.
// No cost on the normal path (the handler lives in the unwind tables).
#pragma once

#include <new>
#include <stdexcept>
#include <utility>

#include "runtime/common/fatal.hpp"

namespace velkor {

// out_of_memory is the whole message: nothing is allocated on the way out.
template <class Body>
decltype(auto) c_boundary(const char* out_of_memory, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        fatal(out_of_memory);
    } catch (const std::length_error&) {
        // A size beyond what the allocator can ever provide.
        fatal(out_of_memory);
    }
}

}  // namespace velkor
