// Host operations of the function profiler: switching, reset, snapshots, and
// the root and host-frame guards with their commit.
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "runtime/dev_services/profiler_state.hpp"

namespace velkor {
namespace {

JitProfileSample sample_of(JitProfileKey key, std::uint64_t calls, std::uint64_t total_ns, std::uint64_t self_ns,
                           std::uint64_t max_ns) {
    return JitProfileSample{calls, total_ns, self_ns, max_ns, jit_profile_key_function(key), jit_profile_key_root(key)};
}

}  // namespace

void forget_jit_profile_calls(JitProfileState& state) {
    state.frames.clear();
    state.pending.clear();
}

// Other threads are not visited: the new generation makes each of them drop
// what it holds at its next hook.
void reset_jit_profile() {
    JIT_PROFILE_GENERATION.fetch_add(1, std::memory_order_acq_rel);
    forget_jit_profile_calls(jit_profile_state());
    JitProfileAggregates& aggregates = jit_profile_aggregates();
    std::shared_lock lock(aggregates.lock);
    for (auto& [key, aggregate] : aggregates.by_key) {
        aggregate->calls.store(0, std::memory_order_relaxed);
        aggregate->total_ns.store(0, std::memory_order_relaxed);
        aggregate->self_ns.store(0, std::memory_order_relaxed);
        aggregate->max_ns.store(0, std::memory_order_relaxed);
    }
}

void enable_jit_profiler() {
    reset_jit_profile();
    JIT_PROFILE_ENABLED.store(true, std::memory_order_release);
}

void disable_jit_profiler() {
    JIT_PROFILE_ENABLED.store(false, std::memory_order_release);
    forget_jit_profile_calls(jit_profile_state());
}

// The map is ordered by key, that is by root, then function.
std::vector<JitProfileSample> jit_profile_snapshot() {
    std::vector<JitProfileSample> samples;
    JitProfileAggregates& aggregates = jit_profile_aggregates();
    std::shared_lock lock(aggregates.lock);
    for (const auto& [key, aggregate] : aggregates.by_key) {
        const std::uint64_t calls = aggregate->calls.load(std::memory_order_relaxed);
        if (calls == 0) continue;
        samples.push_back(sample_of(key, calls, aggregate->total_ns.load(std::memory_order_relaxed),
                                    aggregate->self_ns.load(std::memory_order_relaxed),
                                    aggregate->max_ns.load(std::memory_order_relaxed)));
    }
    return samples;
}

JitProfileRootGuard JitProfileRootGuard::enter(JitProfileRoot root) {
    JitProfileRoot& current = jit_profile_root();
    return JitProfileRootGuard(std::exchange(current, root));
}

JitProfileRootGuard::JitProfileRootGuard(JitProfileRootGuard&& other) noexcept
    : previous_(other.previous_), active_(std::exchange(other.active_, false)) {}

JitProfileRootGuard::~JitProfileRootGuard() {
    if (active_) jit_profile_root() = previous_;
}

JitProfileFrameGuard JitProfileFrameGuard::enter(std::uint64_t frame) {
    std::optional<std::uint64_t>& current = jit_profile_current_frame();
    return JitProfileFrameGuard(std::exchange(current, frame), frame);
}

JitProfileFrameGuard::JitProfileFrameGuard(JitProfileFrameGuard&& other) noexcept
    : previous_(other.previous_), frame_(other.frame_), committed_(std::exchange(other.committed_, true)) {}

JitProfileFrameGuard::~JitProfileFrameGuard() {
    if (committed_) return;
    jit_profile_current_frame() = previous_;
    jit_profile_state().pending.erase(frame_);
}

// The samples carry this host frame's own figures; the shared counters get
// them added under the write lock. The pending map is ordered by key, so the
// samples come out by root, then function.
std::vector<JitProfileSample> JitProfileFrameGuard::commit() && {
    std::vector<JitProfileSample> samples;
    if (committed_) return samples;
    jit_profile_current_frame() = previous_;
    committed_ = true;
    auto& pending = jit_profile_state().pending;
    auto entry = pending.find(frame_);
    if (entry == pending.end()) return samples;
    const JitProfilePendingMap counters = std::move(entry->second);
    pending.erase(entry);
    samples.reserve(counters.size());
    JitProfileAggregates& aggregates = jit_profile_aggregates();
    std::unique_lock lock(aggregates.lock);
    for (const auto& [key, c] : counters) {
        samples.push_back(sample_of(key, c.calls, c.total_ns, c.self_ns, c.max_ns));
        add_to_jit_profile_aggregate(aggregates.find_or_create(key), c.calls, c.total_ns, c.self_ns, c.max_ns);
    }
    return samples;
}

}  // namespace velkor
