// Whole planner runs: a typical input, the largest valid input, one that
// spends the whole placement attempt budget, one that ends just under it, and
// the slowest inputs found within the native bridge's limits. The planner runs
// on the thread that submits a frame, so these are frame hitches. Each reports
// its attempts and the time per attempt.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/atlas/atlas_placement.hpp"
#include "tests/atlas/atlas_inputs.hpp"

namespace velkor {
namespace {

void run(benchmark::State& state, const AtlasPlanInput& input) {
    for (auto _ : state) {
        AtlasPlanOutcome out = plan_atlas_affinity(input);
        benchmark::DoNotOptimize(out);
    }
    atlas_detail::PlanTrace trace;
    const AtlasPlanOutcome out = atlas_detail::plan_atlas_affinity_traced(input, trace);
    state.SetLabel("rejection " + std::to_string(out.rejection));
    state.counters["attempts"] = static_cast<double>(trace.attempts);
    // Seconds per attempt; printed with an SI prefix ("8.1n" is 8.1 ns).
    state.counters["per_attempt"] = benchmark::Counter(static_cast<double>(trace.attempts),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_PlanTypical(benchmark::State& state) { run(state, atlas_inputs::typical()); }
BENCHMARK(BM_PlanTypical)->Unit(benchmark::kMicrosecond);

void BM_PlanLargestValid(benchmark::State& state) { run(state, atlas_inputs::largest()); }
BENCHMARK(BM_PlanLargestValid)->Unit(benchmark::kMillisecond);

// The largest input the native bridge passes on (8192 pairs).
void BM_PlanLargestBridge(benchmark::State& state) { run(state, atlas_inputs::largest_for_bridge()); }
BENCHMARK(BM_PlanLargestBridge)->Unit(benchmark::kMillisecond);

void BM_PlanBudgetExhausted(benchmark::State& state) { run(state, atlas_inputs::budget_exhausting()); }
BENCHMARK(BM_PlanBudgetExhausted)->Unit(benchmark::kMillisecond);

void BM_PlanNearBudget(benchmark::State& state) { run(state, atlas_inputs::near_budget()); }
BENCHMARK(BM_PlanNearBudget)->Unit(benchmark::kMillisecond);

void BM_PlanBridgeSlowest(benchmark::State& state) { run(state, atlas_inputs::bridge_slowest()); }
BENCHMARK(BM_PlanBridgeSlowest)->Unit(benchmark::kMillisecond);

void BM_PlanBridgeSlowestAccepted(benchmark::State& state) { run(state, atlas_inputs::bridge_slowest_accepted()); }
BENCHMARK(BM_PlanBridgeSlowestAccepted)->Unit(benchmark::kMillisecond);

void BM_PlanBridgeVariedWidths(benchmark::State& state) { run(state, atlas_inputs::bridge_varied_widths()); }
BENCHMARK(BM_PlanBridgeVariedWidths)->Unit(benchmark::kMillisecond);

void BM_PlanBridgeVariedSizes(benchmark::State& state) { run(state, atlas_inputs::bridge_varied_sizes()); }
BENCHMARK(BM_PlanBridgeVariedSizes)->Unit(benchmark::kMillisecond);

void BM_PlanBridgeSlowestRandom(benchmark::State& state) { run(state, atlas_inputs::bridge_slowest_random()); }
BENCHMARK(BM_PlanBridgeSlowestRandom)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkor
