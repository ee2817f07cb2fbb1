// The profiler's state: the process-wide switch, generation and shared
// counters, and each thread's open calls, cached counters and pending results.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "velkor/profiler.hpp"

namespace velkor {

// (root, function) as one number, ordered by root, then function (unsigned).
using JitProfileKey = std::uint64_t;

constexpr JitProfileKey jit_profile_key(JitProfileRoot root, std::uint32_t function) {
    return (JitProfileKey{root} << 32) | function;
}
constexpr JitProfileRoot jit_profile_key_root(JitProfileKey key) { return static_cast<JitProfileRoot>(key >> 32); }
constexpr std::uint32_t jit_profile_key_function(JitProfileKey key) { return static_cast<std::uint32_t>(key); }

// Shared counters of one key. Threads add to them without a lock; a reset
// zeroes them in place while others may be adding.
struct JitProfileAggregate {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> total_ns{0};
    std::atomic<std::uint64_t> self_ns{0};
    std::atomic<std::uint64_t> max_ns{0};
};

// A host frame's own counters, private to its thread.
struct JitProfilePendingAggregate {
    std::uint64_t calls = 0;
    std::uint64_t total_ns = 0;
    std::uint64_t self_ns = 0;
    std::uint64_t max_ns = 0;
};

using JitProfilePendingMap = std::map<JitProfileKey, JitProfilePendingAggregate>;

// The shared counters behind their read-write lock. Entries are created on
// first use and never removed, so a pointer to one stays valid for the life of
// the process: that is what a thread's cache holds.
struct JitProfileAggregates {
    std::shared_mutex lock;
    std::map<JitProfileKey, std::unique_ptr<JitProfileAggregate>> by_key;

    // With the write lock held.
    JitProfileAggregate& find_or_create(JitProfileKey key);
};

JitProfileAggregates& jit_profile_aggregates();

extern std::atomic<bool> JIT_PROFILE_ENABLED;
extern std::atomic<std::uint64_t> JIT_PROFILE_GENERATION;

struct JitProfileFrame {
    std::optional<std::uint64_t> host_frame;  // the thread's host frame at entry
    std::uint64_t start_ns = 0;               // entry time on the monotonic clock
    std::uint64_t generation = 0;
    std::uint64_t child_ns = 0;  // completed profiled callees, saturating
    std::uint32_t function = 0;
    JitProfileRoot root = 0;
};

// A direct-mapped front of a thread's aggregate cache, so that a leave
// usually finds its counters without a hash map lookup.
struct JitProfileRecentAggregate {
    static constexpr JitProfileKey kNone = ~JitProfileKey{0};  // no (root, function) packs to this
    JitProfileKey key = kNone;
    JitProfileAggregate* aggregate = nullptr;
};

struct JitProfileState {
    std::vector<JitProfileFrame> frames;  // innermost last
    std::unordered_map<JitProfileKey, JitProfileAggregate*> aggregate_cache;
    std::array<JitProfileRecentAggregate, 64> recent_aggregates;
    std::unordered_map<std::uint64_t, JitProfilePendingMap> pending;  // by host frame
    std::uint64_t generation = 0;
};

// The calling thread's values.
JitProfileState& jit_profile_state();
JitProfileRoot& jit_profile_root();
std::optional<std::uint64_t>& jit_profile_current_frame();

// Forgets the calling thread's open calls and pending results.
void forget_jit_profile_calls(JitProfileState& state);

// Adds to the shared counters of one key without a lock: plain wrapping
// additions, and the longest call raised only when larger.
inline void add_to_jit_profile_aggregate(JitProfileAggregate& aggregate, std::uint64_t calls,
                                         std::uint64_t total_ns, std::uint64_t self_ns, std::uint64_t max_ns) {
    aggregate.calls.fetch_add(calls, std::memory_order_relaxed);
    aggregate.total_ns.fetch_add(total_ns, std::memory_order_relaxed);
    aggregate.self_ns.fetch_add(self_ns, std::memory_order_relaxed);
    std::uint64_t seen = aggregate.max_ns.load(std::memory_order_relaxed);
    while (max_ns > seen && !aggregate.max_ns.compare_exchange_weak(seen, max_ns, std::memory_order_relaxed)) {
    }
}

}  // namespace velkor
