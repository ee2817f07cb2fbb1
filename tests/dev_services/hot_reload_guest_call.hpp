// A guest call held open on another thread, for tests of what a host may do
// while guest code runs.
#pragma once

#include <atomic>
#include <thread>

#include "runtime/guest_storage/execution_window.hpp"
#include "velkor/guest_storage.h"

namespace velkor::hot_reload_test {

class HeldGuestCall {
public:
    HeldGuestCall() {
        release_ = false;
        thread_ = std::thread([] { (void)invoke_noarg_void(&wait_for_release); });
        while (guest_execution_count.load() == 0) std::this_thread::yield();
    }
    ~HeldGuestCall() {
        release_ = true;
        thread_.join();
    }
    HeldGuestCall(const HeldGuestCall&) = delete;
    HeldGuestCall& operator=(const HeldGuestCall&) = delete;

private:
    static void wait_for_release() {
        while (!release_) std::this_thread::yield();
    }
    static inline std::atomic<bool> release_{false};
    std::thread thread_;
};

inline std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace velkor::hot_reload_test
