// LockedTable<T>: a value behind its own mutex, reached only through a guard.
//
// Every lock site names the text that a poisoned table reports. A guard that is
// destroyed while an exception unwinds through it marks the table poisoned; the
// next lock of that table is then fatal with the text of that lock site.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/common/fatal.hpp"

namespace velkor {

template <class T>
class LockedTable {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : table_(std::exchange(other.table_, nullptr)), exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                table_ = std::exchange(other.table_, nullptr);
                exceptions_ = other.exceptions_;
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        ~Guard() { release(); }

        T& operator*() const { return table_->value_; }
        T* operator->() const { return &table_->value_; }

        // Releases the lock before the guard goes out of scope.
        void release() {
            if (table_ == nullptr) return;
            if (std::uncaught_exceptions() > exceptions_) table_->poisoned_ = true;
            table_->mutex_.unlock();
            table_ = nullptr;
        }

    private:
        friend class LockedTable;
        explicit Guard(LockedTable* table)
            : table_(table), exceptions_(std::uncaught_exceptions()) {}
        LockedTable* table_;
        int exceptions_;
    };

    LockedTable() = default;
    LockedTable(const LockedTable&) = delete;
    LockedTable& operator=(const LockedTable&) = delete;

    // Takes the lock; a poisoned table is fatal with the given text.
    Guard lock(const char* poison_message) {
        mutex_.lock();
        if (poisoned_) {
            mutex_.unlock();
            fatal(poison_message);
        }
        return Guard(this);
    }

    // Takes the lock, or reports poisoning to the caller instead of ending the
    // process (for the few operations that return it as an error text).
    std::optional<Guard> lock_unless_poisoned() {
        mutex_.lock();
        if (poisoned_) {
            mutex_.unlock();
            return std::nullopt;
        }
        return Guard(this);
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace velkor
