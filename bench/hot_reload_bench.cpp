// Costs of the entry trampolines against a direct call, and of a runtime
// snapshot and restore of 1000 owned cells and 100 owned arrays of 1000
// elements against copying the same bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <vector>

#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/provisioning.hpp"
#include "velkor/hot_reload.h"
#include "velkor/hot_reload.hpp"

namespace velkor {
namespace {

__attribute__((noinline)) std::int32_t tick_target() {
    benchmark::ClobberMemory();
    return 1;
}

void publish_targets() {
    JitHostEntryTargets targets;
    targets.main_entry = &tick_target;
    targets.tick_entry = &tick_target;
    targets.render_entry = &tick_target;
    (void)begin_jit_host_entry_session(targets);
}

void BM_DirectTickCall(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tick_target());
}
BENCHMARK(BM_DirectTickCall);

void BM_TickTrampoline(benchmark::State& state) {
    publish_targets();
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_host_tick_trampoline());
}
BENCHMARK(BM_TickTrampoline);

void BM_MainTrampoline(benchmark::State& state) {
    publish_targets();
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_host_main_trampoline());
}
BENCHMARK(BM_MainTrampoline);

constexpr int kCells = 1000;
constexpr int kArrays = 100;
constexpr std::size_t kElements = 1000;
constexpr std::size_t kStateBytes = kCells * sizeof(std::int32_t) + kArrays * kElements * sizeof(std::int32_t);

// 1000 owned i32 cells and 100 owned i32 arrays of 1000 elements, made once.
// The allocator keeps what it frees: otherwise each iteration's 400 KB go back
// to the kernel and are faulted in again by the next, which measures the
// kernel rather than the copy (about 2.5x the time with glibc's defaults).
void make_owned_state() {
    static const bool made = [] {
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        for (int i = 0; i < kCells; ++i) (void)provision_direct_scalar_storage(JitStorageKind::I32, 100000 + i);
        for (int i = 0; i < kArrays; ++i) (void)ensure_jit_i32_array_capacity(200000 + i, 0, kElements);
        return true;
    }();
    (void)made;
}

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kStateBytes));
}

// The baseline: the same bytes copied between existing buffers of the same shape.
void BM_CopySameBytes(benchmark::State& state) {
    std::vector<std::int32_t> cells(kCells), cells_copy(kCells);
    std::vector<std::vector<std::int32_t>> arrays(kArrays, std::vector<std::int32_t>(kElements));
    std::vector<std::vector<std::int32_t>> copies(kArrays, std::vector<std::int32_t>(kElements));
    for (auto _ : state) {
        std::memcpy(cells_copy.data(), cells.data(), kCells * sizeof(std::int32_t));
        for (int i = 0; i < kArrays; ++i) std::memcpy(copies[i].data(), arrays[i].data(), kElements * 4);
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}
BENCHMARK(BM_CopySameBytes);


// Each snapshot replaces the one taken before, as a host keeps its latest.
void BM_SnapshotOwnedState(benchmark::State& state) {
    make_owned_state();
    JitRuntimeSnapshot latest;
    for (auto _ : state) {
        latest = std::move(snapshot_jit_runtime_state_bounded(kStateBytes)).value();
        benchmark::DoNotOptimize(latest);
    }
    set_bytes(state);
}
BENCHMARK(BM_SnapshotOwnedState);

void BM_RestoreOwnedState(benchmark::State& state) {
    make_owned_state();
    const JitRuntimeSnapshot snapshot = snapshot_jit_runtime_state();
    for (auto _ : state) restore_jit_runtime_state(snapshot);
    set_bytes(state);
}
BENCHMARK(BM_RestoreOwnedState);

}  // namespace
}  // namespace velkor
