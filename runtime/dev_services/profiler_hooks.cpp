// Guest hooks of the function profiler and each thread's profiler state. With
// profiling off a hook is one load and a branch; with a warm cache a leave
// takes no lock and allocates nothing.
#include <cstdint>
#include <mutex>

#include "runtime/dev_services/hook_boundary.hpp"
#include "runtime/dev_services/profiler_state.hpp"
#include "velkor/profiler.h"

namespace velkor {

std::atomic<bool> JIT_PROFILE_ENABLED{false};
std::atomic<std::uint64_t> JIT_PROFILE_GENERATION{1};

namespace {

constexpr const char* kHookFailure = "JIT profiler state allocation failed";

thread_local JitProfileRoot JIT_PROFILE_ROOT = 2;
thread_local std::optional<std::uint64_t> JIT_PROFILE_CURRENT_FRAME;
thread_local JitProfileState JIT_PROFILE_STATE;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t elapsed_ns(JitProfileClock::time_point start, JitProfileClock::time_point end) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// A reset since this thread's last hook makes everything it holds stale.
void sync_jit_profile_generation(JitProfileState& state, std::uint64_t generation) {
    if (state.generation == generation) return;
    state.generation = generation;
    state.frames.clear();
    state.aggregate_cache.clear();
    state.pending.clear();
}

JitProfileAggregate& cached_aggregate(JitProfileState& state, JitProfileKey key) {
    auto hit = state.aggregate_cache.find(key);
    if (hit != state.aggregate_cache.end()) return *hit->second;
    JitProfileAggregates& aggregates = jit_profile_aggregates();
    std::unique_lock lock(aggregates.lock);
    JitProfileAggregate& aggregate = aggregates.find_or_create(key);
    lock.unlock();
    state.aggregate_cache.emplace(key, &aggregate);
    return aggregate;
}

void record(JitProfileState& state, const JitProfileFrame& frame, std::uint64_t total, std::uint64_t self) {
    const JitProfileKey key = jit_profile_key(frame.root, frame.function);
    if (frame.host_frame) {
        JitProfilePendingAggregate& pending = state.pending[*frame.host_frame][key];
        pending.calls = saturating_add(pending.calls, 1);
        pending.total_ns = saturating_add(pending.total_ns, total);
        pending.self_ns = saturating_add(pending.self_ns, self);
        if (total > pending.max_ns) pending.max_ns = total;
        return;
    }
    add_to_jit_profile_aggregate(cached_aggregate(state, key), 1, total, self, total);
}

}  // namespace

JitProfileState& jit_profile_state() { return JIT_PROFILE_STATE; }
JitProfileRoot& jit_profile_root() { return JIT_PROFILE_ROOT; }
std::optional<std::uint64_t>& jit_profile_current_frame() { return JIT_PROFILE_CURRENT_FRAME; }

}  // namespace velkor

extern "C" {

using namespace velkor;

void velkor_jit_profile_frame_enter(std::uint32_t function) {
    if (!JIT_PROFILE_ENABLED.load(std::memory_order_relaxed)) return;
    guest_hook(kHookFailure, [&] {
        const std::uint64_t generation = JIT_PROFILE_GENERATION.load(std::memory_order_acquire);
        const JitProfileClock::time_point start = JitProfileClock::now();
        JitProfileState& state = JIT_PROFILE_STATE;
        sync_jit_profile_generation(state, generation);
        state.frames.push_back(
            JitProfileFrame{JIT_PROFILE_CURRENT_FRAME, start, generation, 0, function, JIT_PROFILE_ROOT});
    });
}

void velkor_jit_profile_frame_leave(std::uint32_t function) {
    if (!JIT_PROFILE_ENABLED.load(std::memory_order_relaxed)) return;
    const JitProfileClock::time_point end = JitProfileClock::now();
    guest_hook(kHookFailure, [&] {
        const std::uint64_t generation = JIT_PROFILE_GENERATION.load(std::memory_order_acquire);
        JitProfileState& state = JIT_PROFILE_STATE;
        sync_jit_profile_generation(state, generation);
        if (state.frames.empty()) return;
        const JitProfileFrame frame = state.frames.back();
        state.frames.pop_back();
        if (frame.generation != generation || frame.function != function) {
            state.frames.clear();  // the stack no longer matches the guest's calls
            return;
        }
        const std::uint64_t total = elapsed_ns(frame.start, end);
        const std::uint64_t self = total > frame.child_ns ? total - frame.child_ns : 0;
        if (!state.frames.empty()) state.frames.back().child_ns = saturating_add(state.frames.back().child_ns, total);
        record(state, frame, total, self);
    });
}

}  // extern "C"
