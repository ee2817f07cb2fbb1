// Costs of the guest execution window, the rebind refusal, registration and
// literal upserts.
#include <benchmark/benchmark.h>

#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"

namespace velkor {
namespace {

std::int32_t noop_guest() { return 1; }

void BM_InvokeNoargI32(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(invoke_noarg_i32(noop_guest));
}
BENCHMARK(BM_InvokeNoargI32);

// The timing loop has to run inside the guest window. The window is only entered through a
// no-argument function, so the benchmark state reaches that function through this pointer, which
// BM_RebindGuardRefusedInsideWindow sets before the call.
benchmark::State* refusal_state = nullptr;

void refuse_in_window() {
    // Every iteration runs within one guest call, so each guard is asked for inside the window.
    for (auto _ : *refusal_state) benchmark::DoNotOptimize(acquire_rebind_guard());
}

void BM_RebindGuardRefusedInsideWindow(benchmark::State& state) {
    refusal_state = &state;
    (void)invoke_noarg_void(refuse_in_window);
}
BENCHMARK(BM_RebindGuardRefusedInsideWindow);

void BM_RegisterGlobalI32Ptr(benchmark::State& state) {
    // It is static so the registered address stays valid after the benchmark returns.
    static std::int32_t value = 0;
    // After the first iteration, each call repeats id 12345 with the same address.
    for (auto _ : state) register_global_i32_ptr(12345, &value);
}
BENCHMARK(BM_RegisterGlobalI32Ptr);

void BM_LiteralUpsert(benchmark::State& state) {
    // After the first iteration, each call repeats id 777 with the same text.
    for (auto _ : state) upsert_jit_string_literal(777, "HOLD TO OPEN WEBSITE");
}
BENCHMARK(BM_LiteralUpsert);

}  // namespace
}  // namespace velkor
