// The profiler's shared counters: one per (root, function), created on first
// use, never removed, added to by every thread without a lock.
#include "runtime/dev_services/profiler_state.hpp"

namespace velkor {

JitProfileAggregate& JitProfileAggregates::find_or_create(JitProfileKey key) {
    std::unique_ptr<JitProfileAggregate>& slot = by_key[key];
    if (!slot) slot = std::make_unique<JitProfileAggregate>();
    return *slot;
}

// Never destroyed: threads' caches point into it until the process ends.
JitProfileAggregates& jit_profile_aggregates() {
    static auto* JIT_PROFILE_AGGREGATES = new JitProfileAggregates();
    return *JIT_PROFILE_AGGREGATES;
}

}  // namespace velkor
