// Costs of the guest text measure through an embedded host (literal and utf8
// buffer texts) and of one atlas policy lookup among 1000 installed images.
// The measure benchmarks also report heap allocations per call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "runtime/runtime_bridge/guest_graphics.hpp"
#include "runtime/runtime_bridge/hot_render_metadata.hpp"
#include "velkor/guest_storage.h"

namespace {

// Counts every allocation in the process through the replaced operators below; measure reads it
// before and after its timed loop, so allocations on any thread in that window are counted.
std::atomic<std::size_t> allocations{0};

// Out of line, so that the compiler pairs operator new with operator delete
// rather than with the malloc and free behind them.
[[gnu::noinline]] void* counted_allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero size is raised to 1 so that malloc(0) cannot return null, which operator new would
    // take as failure and throw.
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void counted_release(void* p) { std::free(p); }

}  // namespace

// Throws std::bad_alloc when malloc fails; the nothrow forms below return the null pointer
// instead.
void* operator new(std::size_t size) {
    if (void* p = counted_allocate(size)) return p;
    throw std::bad_alloc();
}
// Array new goes through scalar new, so each array allocation is counted once, not twice.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
// Every delete form, sized or not, frees the pointer the same way and ignores the size.
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_release(p); }

namespace velkor {
namespace {

// Reports the byte count as the width, so the 31-byte literal below measures 31.0f.
float host_measure(std::int32_t, const std::uint8_t*, std::size_t len) { return static_cast<float>(len); }

// Every callback is a stub with a fixed result, so the timed cost is the guest side of the call.
// Each benchmark installs it again before it runs.
void install_host() {
    EmbeddedGraphicsHost host{};
    host.load_sprite = [](const std::uint8_t*, std::size_t, std::int32_t, std::int32_t) { return 1; };
    host.release_sprite = [](std::int32_t) {};
    host.load_font = [](const std::uint8_t*, std::size_t, std::int32_t) { return 1; };
    host.font_status = [](std::int32_t) { return 1; };
    host.release_font = [](std::int32_t) {};
    host.measure_text = host_measure;
    host.cache_text = [](std::int32_t, const std::uint8_t*, std::size_t) { return 1; };
    host.replace_text = [](std::int32_t, std::int32_t, const std::uint8_t*, std::size_t) { return 1; };
    host.measure_text_cached = [](std::int32_t) { return 1.0f; };
    host.measure_text_cached_height = [](std::int32_t) { return 1.0f; };
    host.poll_reload = [](std::int32_t) { return 0; };
    set_embedded_graphics_host(host);
}

void measure(benchmark::State& state, std::int32_t text) {
    // This untimed call makes any one-time allocation happen before the count starts, so
    // allocs_per_op shows only what each repeated call allocates.
    benchmark::DoNotOptimize(velkor_jit_measure_text(1, text));  // warm the scratch
    const std::size_t before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(velkor_jit_measure_text(1, text));
    // kAvgIterations divides the allocation delta by the iteration count. For example, 0
    // allocations over a million calls reports 0.
    state.counters["allocs_per_op"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_MeasureTextHostLiteral(benchmark::State& state) {
    install_host();
    upsert_jit_string_literal(4242, "Match the cards to win a star!!");
    measure(state, 4242);
}
BENCHMARK(BM_MeasureTextHostLiteral);

void BM_MeasureTextHostUtf8Buffer32(benchmark::State& state) {
    install_host();
    static std::uint8_t bytes[32];
    // Fills the buffer with 'a' to 'z' and then 'a' to 'f', giving 32 bytes.
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
    register_global_u8_array(4343, 0, bytes, 32);
    // Stores 32 in field 1 of the collection, the same field the collection length benchmarks
    // read.
    velkor_jit_collection_i32_store(4343, 1, 32);
    measure(state, 4343);
}
BENCHMARK(BM_MeasureTextHostUtf8Buffer32);

void BM_AtlasPolicyLookup1000Images(benchmark::State& state) {
    std::vector<HotRenderRuntimeImage> images;
    for (int i = 0; i < 1000; ++i) {
        HotRenderRuntimeImage image;
        image.count = 3;
        image.name = "image" + std::to_string(i);
        // Stored paths use backslashes, while the looked-up paths use forward slashes.
        image.path = "assets\\cards\\card_" + std::to_string(i) + ".png";
        image.group = "cards" + std::to_string(i % 8);
        image.number_a = 2;
        image.width = 128;
        image.height = 128;
        image.enabled = true;
        images.push_back(std::move(image));
    }
    replace_hot_render_metadata(4, images);
    int i = 0;
    const std::string paths[4] = {"assets/cards/card_17.png", "assets/cards/card_512.png", "assets/cards/card_999.png",
                                  "assets/cards/missing.png"};
    // i++ & 3 cycles through indices 0, 1, 2, 3, 0 and so on. One lookup in four is for
    // missing.png, a path matching none of the 1000 images.
    for (auto _ : state) benchmark::DoNotOptimize(hot_render_atlas_policy(paths[i++ & 3], 128, 128));
}
BENCHMARK(BM_AtlasPolicyLookup1000Images);

}  // namespace
}  // namespace velkor
