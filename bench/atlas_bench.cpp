// Whole planner runs: a typical input, the largest valid input and one that
// spends the whole placement attempt budget. The planner runs on the thread
// that submits a frame, so these are frame hitches.
#include <benchmark/benchmark.h>

#include "runtime/atlas/atlas_placement.hpp"
#include "tests/atlas/atlas_inputs.hpp"

namespace velkor {
namespace {

void run(benchmark::State& state, const AtlasPlanInput& input) {
    for (auto _ : state) {
        AtlasPlanOutcome out = plan_atlas_affinity(input);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("rejection " + std::to_string(plan_atlas_affinity(input).rejection));
}

void BM_PlanTypical(benchmark::State& state) { run(state, atlas_inputs::typical()); }
BENCHMARK(BM_PlanTypical)->Unit(benchmark::kMicrosecond);

void BM_PlanLargestValid(benchmark::State& state) { run(state, atlas_inputs::largest()); }
BENCHMARK(BM_PlanLargestValid)->Unit(benchmark::kMillisecond);

void BM_PlanBudgetExhausted(benchmark::State& state) { run(state, atlas_inputs::budget_exhausting()); }
BENCHMARK(BM_PlanBudgetExhausted)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkor
