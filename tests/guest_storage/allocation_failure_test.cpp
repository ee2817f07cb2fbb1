// An allocation failure inside an exported guest storage function or a text
// handle reader ends the process with a text naming what could not be
// allocated; it never unwinds into the C caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "support/fresh_guest_storage.hpp"
#include "velkor/guest_storage.h"

namespace {

// Set only inside a death test's child: from then on operator new fails.
std::atomic<bool> fail_allocations{false};

// Replacement body for the throwing operator new. Once the flag is set, every request throws
// std::bad_alloc before malloc is reached, so the very next allocation made by the code under test
// fails. A zero-byte request asks malloc for one byte, because operator new must return a non-null
// pointer even for size 0.
void* allocate(std::size_t size) {
    if (fail_allocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

// Same switch for the nothrow forms: under the flag they report failure by returning null instead
// of throwing.
void* allocate_nothrow(std::size_t size) noexcept {
    if (fail_allocations.load(std::memory_order_relaxed)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    if (fail_allocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
    const auto align = static_cast<std::size_t>(alignment);
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
    // up to one. For example, size 10 with alignment 16 gives (10 + 15) / 16 * 16 = 16.
    if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form of new is routed through the helpers above. Every form of delete goes to std::free,
// which releases memory from both malloc and aligned_alloc.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace velkor {
namespace {

// Whether a call allocates depends on the room that earlier tests left in the
// tables (a clear keeps it), so each death test runs in a new process.
class AllocationFailureDeathTest : public test_support::FreshGuestStorage {
protected:
    void SetUp() override {
        // The flag is set before the base SetUp so that it holds for every death test here. The
        // threadsafe style re-runs the test binary for the child instead of forking, so the child
        // builds its tables from a fresh start.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        test_support::FreshGuestStorage::SetUp();
    }
};

// Longer than any small-string buffer, so copying it allocates.
const std::string kLongText(200, 'x');
// Gives the registration case an address to register; its value is never read.
std::int32_t registered_cell = 0;

// Each case first runs its setup with allocation still working, for example by putting a long
// literal in place so the later call has bytes to copy. It then turns allocation off and makes one
// call. The child must die with stderr matching the case's message.
TEST_F(AllocationFailureDeathTest, EndsThroughFatalNamingWhatFailed) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {"scalar store", [] {}, [] { velkor_jit_global_i32_store(1, 5); },
         "out of memory: could not allocate a fallback scalar value"},
        {"collection store", [] {}, [] { velkor_jit_collection_i32_store(2, 1, 5); },
         "out of memory: could not allocate a fallback scalar value"},
        {"element store", [] {}, [] { velkor_jit_global_f64_array_store(3, 0, 4, 1.0); },
         "out of memory: could not allocate a fallback array element"},
        {"array address", [] {}, [] { (void)velkor_jit_global_i32_array_ptr(4, 0, 16); },
         "out of memory: could not allocate runtime-owned array storage"},
        {"registration", [] {}, [] { velkor_jit_register_global_i32_ptr(5, &registered_cell); },
         "out of memory: could not allocate a storage registration"},
        {"literal upsert", [] {}, [] { velkor_jit_upsert_string_literal(6, kLongText.c_str()); },
         "out of memory: could not allocate a string literal"},
        {"element copy into fallback elements", [] {}, [] { velkor_jit_sys_memcpy_i32(7, 0, 8, 0, 4); },
         "out of memory: could not allocate the elements of an element copy"},
        {"byte copy from a literal", [] { upsert_jit_string_literal(9, kLongText); },
         [] { velkor_jit_sys_memcpy_u8(10, 0, 9, 0, 4); },
         "out of memory: could not allocate the elements of an element copy"},
        {"text handle bytes", [] { upsert_jit_string_literal(11, kLongText); },
         [] { (void)jit_text_arg_bytes(11); }, "out of memory: could not allocate the bytes of a text handle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                c.setup();
                fail_allocations = true;
                c.call();
            },
            c.message);
    }
}

}  // namespace
}  // namespace velkor
