// The profiler's shared counters: one per (root, function), created on first
// use, never removed, added to by every thread without a lock.
#include "runtime/dev_services/profiler_state.hpp"

namespace velkor {

JitProfileAggregate& JitProfileAggregates::find_or_create(JitProfileKey key) {
    std::unique_ptr<JitProfileAggregate>& slot = by_key[key];
    if (!slot) slot = std::make_unique<JitProfileAggregate>();
    return *slot;
}

JitProfileAggregates& jit_profile_aggregates() {
    static JitProfileAggregates aggregates;
    return aggregates;
}

// Plain wrapping additions; the longest call is raised only when larger.
void add_to_jit_profile_aggregate(JitProfileAggregate& aggregate, std::uint64_t calls, std::uint64_t total_ns,
                                  std::uint64_t self_ns, std::uint64_t max_ns) {
    aggregate.calls.fetch_add(calls, std::memory_order_relaxed);
    aggregate.total_ns.fetch_add(total_ns, std::memory_order_relaxed);
    aggregate.self_ns.fetch_add(self_ns, std::memory_order_relaxed);
    std::uint64_t seen = aggregate.max_ns.load(std::memory_order_relaxed);
    while (max_ns > seen && !aggregate.max_ns.compare_exchange_weak(seen, max_ns, std::memory_order_relaxed)) {
    }
}

}  // namespace velkor
