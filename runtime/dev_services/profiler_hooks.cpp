// Guest hooks of the function profiler and each thread's profiler state. With
// profiling off a hook is one load and a branch; with a warm cache a leave
// takes no lock and allocates nothing: two clock reads per call and four
// atomic operations on the shared counters.
#include <time.h>

#include <cstdint>
#include <mutex>

#include "runtime/common/c_boundary.hpp"
#include "runtime/dev_services/profiler_state.hpp"
#include "velkor/profiler.h"

namespace velkor {

// Read relaxed by each hook before it does anything else.
std::atomic<bool> JIT_PROFILE_ENABLED{false};
// Starts at 1 while a new thread's state starts at 0, so the first hook on every thread syncs. A
// reset increments it.
std::atomic<std::uint64_t> JIT_PROFILE_GENERATION{1};

namespace {

constexpr const char* kHookFailure = "JIT profiler state allocation failed";

// The thread's current root, 2 until a root guard replaces it; each entered frame records it.
thread_local JitProfileRoot JIT_PROFILE_ROOT = 2;
// Set by a host-frame guard. Frames entered while it is set send their results to pending, not to
// the shared counters.
thread_local std::optional<std::uint64_t> JIT_PROFILE_CURRENT_FRAME;

// The thread's state is reached through a plain pointer, which needs no
// per-access initialisation check; its owner frees it when the thread ends.
thread_local JitProfileState* JIT_PROFILE_STATE = nullptr;

struct ThreadStateOwner {
    JitProfileState* state = nullptr;
    // Runs at thread exit. It clears the pointer before freeing, so the pointer never refers to
    // freed state.
    ~ThreadStateOwner() {
        JIT_PROFILE_STATE = nullptr;
        delete state;
    }
};
thread_local ThreadStateOwner JIT_PROFILE_STATE_OWNER;

// Kept out of line, so the common path in thread_state is a load and a test.
[[gnu::noinline]] JitProfileState& create_thread_state() {
    JIT_PROFILE_STATE_OWNER.state = new JitProfileState();
    JIT_PROFILE_STATE = JIT_PROFILE_STATE_OWNER.state;
    return *JIT_PROFILE_STATE;
}

JitProfileState& thread_state() {
    JitProfileState* state = JIT_PROFILE_STATE;
    return state != nullptr ? *state : create_thread_state();
}

// Nanoseconds on the monotonic clock, saturating.
std::uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t ns;
    // Computes tv_sec·1e9 + tv_nsec; for example, 2 s and 5 ns give 2000000005. Either overflow
    // returns UINT64_MAX.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(now.tv_sec), std::uint64_t{1000000000}, &ns) ||
        __builtin_add_overflow(ns, static_cast<std::uint64_t>(now.tv_nsec), &ns)) {
        return UINT64_MAX;
    }
    return ns;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// A reset since this thread's last hook makes everything it holds stale.
[[gnu::noinline]] void forget_older_generation(JitProfileState& state, std::uint64_t generation) {
    // Takes the new generation and drops open frames, cached counter pointers, recent slots (reset
    // to kNone) and pending results.
    state.generation = generation;
    state.frames.clear();
    state.aggregate_cache.clear();
    state.recent_aggregates.fill(JitProfileRecentAggregate{});
    state.pending.clear();
}

void sync_jit_profile_generation(JitProfileState& state, std::uint64_t generation) {
    if (state.generation != generation) forget_older_generation(state, generation);
}

JitProfileRecentAggregate& recent_slot(JitProfileState& state, JitProfileKey key) {
    // Shifting the 64-bit product right by 58 keeps its top six bits, an index from 0 to 63 into
    // the 64 slots.
    return state.recent_aggregates[(key * 0x9e3779b97f4a7c15ull) >> 58];
}

[[gnu::noinline]] JitProfileAggregate& cached_aggregate_slow(JitProfileState& state, JitProfileKey key) {
    auto hit = state.aggregate_cache.find(key);
    JitProfileAggregate* aggregate = hit != state.aggregate_cache.end() ? hit->second : nullptr;
    if (aggregate == nullptr) {
        JitProfileAggregates& aggregates = jit_profile_aggregates();
        // find_or_create needs the write lock. The lock is released before the cache insertion, so
        // it is not held while the cache allocates.
        std::unique_lock lock(aggregates.lock);
        aggregate = &aggregates.find_or_create(key);
        lock.unlock();
        state.aggregate_cache.emplace(key, aggregate);
    }
    // Overwrites whichever key last shared this slot.
    recent_slot(state, key) = JitProfileRecentAggregate{key, aggregate};
    return *aggregate;
}

JitProfileAggregate& cached_aggregate(JitProfileState& state, JitProfileKey key) {
    const JitProfileRecentAggregate& recent = recent_slot(state, key);
    // An empty slot holds kNone, which no packed key equals, so it never matches.
    if (recent.key == key) return *recent.aggregate;
    return cached_aggregate_slow(state, key);
}

void add_pending(JitProfileState& state, std::uint64_t host_frame, JitProfileKey key, std::uint64_t total,
                 std::uint64_t self) {
    // operator[] creates the host frame's map and the key's counters on first use.
    JitProfilePendingAggregate& pending = state.pending[host_frame][key];
    pending.calls = saturating_add(pending.calls, 1);
    pending.total_ns = saturating_add(pending.total_ns, total);
    pending.self_ns = saturating_add(pending.self_ns, self);
    // max_ns is the longest single call, not a sum.
    if (total > pending.max_ns) pending.max_ns = total;
}

}  // namespace

JitProfileState& jit_profile_state() { return thread_state(); }
JitProfileRoot& jit_profile_root() { return JIT_PROFILE_ROOT; }
std::optional<std::uint64_t>& jit_profile_current_frame() { return JIT_PROFILE_CURRENT_FRAME; }

}  // namespace velkor

extern "C" {

using namespace velkor;

void velkor_jit_profile_frame_enter(std::uint32_t function) {
    if (!JIT_PROFILE_ENABLED.load(std::memory_order_relaxed)) return;
    c_boundary(kHookFailure, [&] {
        // The generation is loaded before the clock is read; the frame records it so that leave
        // can detect a reset in between.
        const std::uint64_t generation = JIT_PROFILE_GENERATION.load(std::memory_order_acquire);
        const std::uint64_t start = monotonic_ns();
        JitProfileState& state = thread_state();
        sync_jit_profile_generation(state, generation);
        state.frames.push_back(
            JitProfileFrame{JIT_PROFILE_CURRENT_FRAME, start, generation, 0, function, JIT_PROFILE_ROOT});
    });
}

void velkor_jit_profile_frame_leave(std::uint32_t function) {
    if (!JIT_PROFILE_ENABLED.load(std::memory_order_relaxed)) return;
    // The end time is read before the bookkeeping, so the hook's own work below is not counted in
    // the call.
    const std::uint64_t end = monotonic_ns();
    c_boundary(kHookFailure, [&] {
        const std::uint64_t generation = JIT_PROFILE_GENERATION.load(std::memory_order_acquire);
        JitProfileState& state = thread_state();
        sync_jit_profile_generation(state, generation);
        if (state.frames.empty()) return;
        const JitProfileFrame& frame = state.frames.back();
        // A frame from an older generation, or a leave for another function, means the stack no
        // longer matches the guest's calls.
        if (frame.generation != generation || frame.function != function) {
            state.frames.clear();  // the stack no longer matches the guest's calls
            return;
        }
        // Both subtractions clamp at 0. With start 100, end 400 and child 250, total is 300 and
        // self is 50.
        const std::uint64_t total = end > frame.start_ns ? end - frame.start_ns : 0;
        const std::uint64_t self = total > frame.child_ns ? total - frame.child_ns : 0;
        const JitProfileKey key = jit_profile_key(frame.root, frame.function);
        const std::optional<std::uint64_t> host_frame = frame.host_frame;
        state.frames.pop_back();
        // The caller's child time grows by this call's total, which later reduces the caller's
        // self time.
        if (!state.frames.empty()) state.frames.back().child_ns = saturating_add(state.frames.back().child_ns, total);
        // Inside a host frame, results wait in pending for that frame's commit; otherwise they go
        // straight to the shared counters, with this call's total as its max.
        if (host_frame) {
            add_pending(state, *host_frame, key, total, self);
        } else {
            add_to_jit_profile_aggregate(cached_aggregate(state, key), 1, total, self, total);
        }
    });
}

}  // extern "C"
