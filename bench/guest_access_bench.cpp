// Costs of the guest loads and stores, array addresses, collection lengths,
// element copies and text handle reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/common/fnv1a.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

// Ids of arrays that only hold fallback elements, far from the ids below.
constexpr std::int32_t kOtherArrays = 1 << 20;

// Fills the i32 fallback element table with `n` elements of other arrays
// (1000 arrays of n / 1000 elements) once per process.
void fill_other_fallback_elements(std::int64_t n) {
    static std::int64_t filled = 0;
    for (; filled < n; ++filled) {
        velkor_jit_global_i32_array_store(kOtherArrays + static_cast<std::int32_t>(filled % 1000), 0,
                                          static_cast<std::int32_t>(filled / 1000), 1);
    }
}

void BM_ScalarI32LoadRegistered(benchmark::State& state) {
    static std::int32_t value = 42;
    register_global_i32_ptr(1, &value);
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_global_i32_load(1));
}
BENCHMARK(BM_ScalarI32LoadRegistered);

void BM_ScalarI32StoreRegistered(benchmark::State& state) {
    static std::int32_t value = 0;
    register_global_i32_ptr(2, &value);
    std::int32_t v = 0;
    for (auto _ : state) velkor_jit_global_i32_store(2, ++v);
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_ScalarI32StoreRegistered);

void BM_ScalarI32LoadFallback(benchmark::State& state) {
    velkor_jit_global_i32_store(3, 7);
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_global_i32_load(3));
}
BENCHMARK(BM_ScalarI32LoadFallback);

void BM_ScalarI32LoadMissing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_global_i32_load(4));
}
BENCHMARK(BM_ScalarI32LoadMissing);

void BM_ElementI32LoadI32Lane(benchmark::State& state) {
    static std::vector<std::int32_t> data(256, 3);
    register_global_i32_array(5, 0, data.data(), data.size());
    std::int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_global_i32_array_load(5, 0, ++i & 255));
}
BENCHMARK(BM_ElementI32LoadI32Lane);

void BM_ElementI32LoadU16Lane(benchmark::State& state) {
    static std::vector<std::uint16_t> data(256, 3);
    register_global_u16_array(6, 0, data.data(), data.size());
    std::int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_global_i32_array_load(6, 0, ++i & 255));
}
BENCHMARK(BM_ElementI32LoadU16Lane);

// A missing element of an array that has a few fallback elements, with the
// fallback table otherwise empty or holding many elements of other arrays.
void BM_ElementI32LoadMissingWithFallbackElements(benchmark::State& state) {
    fill_other_fallback_elements(state.range(0));
    for (std::int32_t i = 0; i < 4; ++i) velkor_jit_global_i32_array_store(7, 0, i * 10, i);
    std::int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_global_i32_array_load(7, 0, 1 + (++i & 7)));
    state.counters["fallback_elements"] = static_cast<double>(state.range(0) + 4);
}
BENCHMARK(BM_ElementI32LoadMissingWithFallbackElements)->Arg(0)->Arg(100000);

void BM_F32ArrayAddressHit(benchmark::State& state) {
    static std::vector<float> data(64);
    register_global_f32_array(8, 0, data.data(), data.size());
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_global_f32_array_ptr(8, 0, 64));
}
BENCHMARK(BM_F32ArrayAddressHit);

void BM_CollectionLengthRegistered(benchmark::State& state) {
    static std::int32_t length = 12;
    const std::int32_t runs = name_id("title_runs");
    register_global_i32_ptr(name_id_continue(runs, ".length"), &length);
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_collection_i32_load(runs, 1));
}
BENCHMARK(BM_CollectionLengthRegistered);

void BM_CollectionLengthLiteral(benchmark::State& state) {
    const std::int32_t id = name_id("HOLD TO OPEN WEBSITE");
    upsert_jit_string_literal(id, "HOLD TO OPEN WEBSITE");
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_collection_i32_load(id, 1));
}
BENCHMARK(BM_CollectionLengthLiteral);

void BM_MemcpyI32_1024(benchmark::State& state) {
    static std::vector<std::int32_t> src(1024, 5), dst(1024);
    register_global_i32_array(9, 0, src.data(), src.size());
    register_global_i32_array(10, 0, dst.data(), dst.size());
    for (auto _ : state) velkor_jit_sys_memcpy_i32(10, 0, 9, 0, 1024);
    benchmark::DoNotOptimize(dst.data());
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MemcpyI32_1024);

void BM_TextArgBytesUtf8Buffer64(benchmark::State& state) {
    static std::vector<std::uint8_t> text(64, 'a');
    register_global_u8_array(11, 0, text.data(), text.size());
    velkor_jit_collection_i32_store(11, 1, 64);
    for (auto _ : state) benchmark::DoNotOptimize(jit_text_arg_bytes(11));
}
BENCHMARK(BM_TextArgBytesUtf8Buffer64);

}  // namespace
}  // namespace velkor
