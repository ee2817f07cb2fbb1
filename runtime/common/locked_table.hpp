// LockedTable<T>: a value behind its own lock, reached only through a guard.
//
// The lock is one 32-bit word: a compare-exchange takes it, a release
// read-modify-write frees it, a contended taker spins briefly and then sleeps
// on a futex. Poisoning is a bit of the same word, so the uncontended path
// tests it for free: a lock of a poisoned table fails its compare-exchange
// and is fatal, in the slow path, with the text of that lock site.
//
// While the process has a single thread, the lock and unlock steps skip the
// bus lock (as the C library's own mutexes do): no other thread can observe
// the word, and creating a thread orders everything before it.
//
// lock() returns a guard that poisons the table when an exception unwinds
// through it. lock_nothrow() is for sections that cannot throw (the guest
// access hot paths): its guard skips the unwind check.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include <sys/single_threaded.h>

#include "runtime/common/fatal.hpp"

namespace velkor {

class WordLock {
public:
    static constexpr std::uint32_t kLocked = 1;
    static constexpr std::uint32_t kWaiters = 2;
    static constexpr std::uint32_t kPoisoned = 4;

    // Takes the lock; a poisoned lock is fatal with the given text.
    void lock(const char* poison_message) {
        if (try_lock_fast()) [[likely]] return;
        if (!lock_slow()) fatal(poison_message);
    }

    // Takes the lock, or answers false (without taking it) when it is poisoned.
    bool lock_unless_poisoned() { return try_lock_fast() || lock_slow(); }

    // Frees the lock, marking it poisoned when asked to (in the same step, so
    // nobody takes it in between). The holder's word never carries the poison
    // bit: only an unlock sets it.
    void unlock(bool poison = false) {
        const std::uint32_t next = poison ? kPoisoned : 0;
        std::uint32_t before;
        if (__libc_single_threaded) {
            before = word_.load(std::memory_order_relaxed);
            word_.store(next, std::memory_order_relaxed);
        } else {
            before = word_.exchange(next, std::memory_order_release);
        }
        if (before & kWaiters) [[unlikely]] wake(poison);
    }

    bool poisoned() const { return (word_.load(std::memory_order_relaxed) & kPoisoned) != 0; }

private:
    // The uncontended step: the word is 0 (free, not poisoned) and becomes kLocked.
    bool try_lock_fast() {
        if (__libc_single_threaded) {
            if (word_.load(std::memory_order_relaxed) != 0) return false;
            word_.store(kLocked, std::memory_order_relaxed);
            return true;
        }
        std::uint32_t expected = 0;
        return word_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed);
    }

    // Spins, then sleeps; false when the lock is (or becomes) poisoned.
    bool lock_slow();
    // Wakes one sleeper, or all of them once the lock is poisoned.
    void wake(bool all);

    std::atomic<std::uint32_t> word_{0};
};

template <class T>
class LockedTable {
public:
    template <bool kPoisonsOnUnwind>
    class BasicGuard {
    public:
        BasicGuard(BasicGuard&& other) noexcept
            : table_(std::exchange(other.table_, nullptr)), exceptions_(other.exceptions_) {}
        BasicGuard& operator=(BasicGuard&& other) noexcept {
            if (this != &other) {
                release();
                table_ = std::exchange(other.table_, nullptr);
                exceptions_ = other.exceptions_;
            }
            return *this;
        }
        BasicGuard(const BasicGuard&) = delete;
        ~BasicGuard() { release(); }

        T& operator*() const { return table_->value_; }
        T* operator->() const { return &table_->value_; }

        // Releases the lock before the guard goes out of scope.
        void release() {
            if (table_ == nullptr) return;
            if constexpr (kPoisonsOnUnwind) {
                table_->lock_.unlock(std::uncaught_exceptions() > exceptions_);
            } else {
                table_->lock_.unlock();
            }
            table_ = nullptr;
        }

    private:
        friend class LockedTable;
        explicit BasicGuard(LockedTable* table)
            : table_(table), exceptions_(kPoisonsOnUnwind ? std::uncaught_exceptions() : 0) {}
        LockedTable* table_;
        int exceptions_;
    };
    using Guard = BasicGuard<true>;
    using NothrowGuard = BasicGuard<false>;

    LockedTable() = default;
    LockedTable(const LockedTable&) = delete;
    LockedTable& operator=(const LockedTable&) = delete;

    // Takes the lock; a poisoned table is fatal with the given text.
    Guard lock(const char* poison_message) {
        lock_.lock(poison_message);
        return Guard(this);
    }

    // The same for a section that cannot throw; it never poisons the table.
    NothrowGuard lock_nothrow(const char* poison_message) {
        lock_.lock(poison_message);
        return NothrowGuard(this);
    }

    // Takes the lock, or reports poisoning to the caller instead of ending the
    // process (for the few operations that return it as an error text).
    std::optional<Guard> lock_unless_poisoned() {
        if (!lock_.lock_unless_poisoned()) return std::nullopt;
        return Guard(this);
    }

    bool poisoned() const { return lock_.poisoned(); }

    // The value without the lock, for members that synchronise themselves
    // (atomics); anything else must go through a guard.
    const T& unlocked() const { return value_; }

private:
    WordLock lock_;
    T value_{};
};

}  // namespace velkor
