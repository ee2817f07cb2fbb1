// The slow paths of the one-word table lock: a bounded spin, then a futex wait.
#include "runtime/common/locked_table.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace velkor {
namespace {

constexpr int kSpins = 100;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void futex_wait(std::atomic<std::uint32_t>* word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

}  // namespace

bool WordLock::lock_slow() {
    for (int spin = 0; spin < kSpins; ++spin) {
        std::uint32_t v = word_.load(std::memory_order_relaxed);
        if (v & kPoisoned) return false;
        if ((v & kLocked) == 0) {
            if (word_.compare_exchange_weak(v, v | kLocked, std::memory_order_acquire, std::memory_order_relaxed)) {
                return true;
            }
            continue;
        }
        cpu_relax();
    }
    // Sleep with the waiters bit set, so that the holder's unlock wakes one
    // sleeper. A thread that takes the lock here keeps the bit set, since
    // other sleepers may remain: one spare wake-up costs less than a lost one.
    for (;;) {
        std::uint32_t v = word_.load(std::memory_order_relaxed);
        if (v & kPoisoned) return false;
        if ((v & kLocked) == 0) {
            if (word_.compare_exchange_weak(v, v | kLocked | kWaiters, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
                return true;
            }
            continue;
        }
        if ((v & kWaiters) == 0 &&
            !word_.compare_exchange_weak(v, v | kWaiters, std::memory_order_relaxed, std::memory_order_relaxed)) {
            continue;
        }
        futex_wait(&word_, v | kWaiters);
    }
}

void WordLock::wake(bool all) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, all ? INT_MAX : 1, nullptr,
            nullptr, 0);
}

}  // namespace velkor
