// Costs of the guest loads and stores, array addresses, collection lengths,
// element copies and text handle reads, and the five hot guest accesses as
// ratios against a baseline measured side by side in the same run.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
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


// The baseline: one pthread mutex lock, one lookup in an open-addressing hash
// table of 4096 integer keys (load 0.5, multiplicative hash, linear probing)
// and one unlock. Lookups cycle through the keys in a random order.
class Baseline {
public:
    Baseline() : slots_(kCapacity, Slot{0, 0, false}) {
        std::mt19937 random(7);
        for (std::size_t n = 0; keys_.size() < kKeys; ++n) {
            const auto key = static_cast<std::int32_t>(random());
            if (insert(key, static_cast<std::int32_t>(n))) keys_.push_back(key);
        }
        std::shuffle(keys_.begin(), keys_.end(), random);
    }
    std::int32_t next() {
        const std::int32_t key = keys_[next_++ & (kKeys - 1)];
        pthread_mutex_lock(&mutex_);
        std::int32_t value = 0;
        for (std::size_t i = index(key);; i = (i + 1) & (kCapacity - 1)) {
            if (!slots_[i].used) break;
            if (slots_[i].key == key) {
                value = slots_[i].value;
                break;
            }
        }
        pthread_mutex_unlock(&mutex_);
        return value;
    }

private:
    static constexpr std::size_t kKeys = 4096;
    static constexpr std::size_t kCapacity = 2 * kKeys;
    struct Slot {
        std::int32_t key;
        std::int32_t value;
        bool used;
    };
    static std::size_t index(std::int32_t key) {
        return (static_cast<std::uint32_t>(key) * 2654435769u) >> (32 - 13);
    }
    bool insert(std::int32_t key, std::int32_t value) {
        std::size_t i = index(key);
        for (; slots_[i].used; i = (i + 1) & (kCapacity - 1)) {
            if (slots_[i].key == key) return false;
        }
        slots_[i] = Slot{key, value, true};
        return true;
    }
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    std::vector<Slot> slots_;
    std::vector<std::int32_t> keys_;
    std::size_t next_ = 0;
};

// Runs alternating batches of the baseline and of op, and reports the median
// ns per operation of each and their ratio (op over baseline).
void run_against_baseline(benchmark::State& state, const std::function<void(std::int32_t)>& op_batch) {
    static Baseline baseline;
    constexpr int kBatches = 41;
    constexpr std::int32_t kOps = 20000;
    using Clock = std::chrono::steady_clock;
    auto ns_per_op = [&](auto&& batch) {
        const auto start = Clock::now();
        batch();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kOps;
    };
    std::vector<double> base, ours;
    for (auto _ : state) {
        base.clear();
        ours.clear();
        for (int b = 0; b < kBatches; ++b) {
            base.push_back(ns_per_op([&] {
                for (std::int32_t i = 0; i < kOps; ++i) benchmark::DoNotOptimize(baseline.next());
            }));
            ours.push_back(ns_per_op([&] { op_batch(kOps); }));
        }
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double base_ns = median(base);
    const double ours_ns = median(ours);
    state.counters["baseline_ns"] = base_ns;
    state.counters["ns"] = ours_ns;
    state.counters["ratio"] = ours_ns / base_ns;
}

// The five hot guest accesses. Each returns the batch to time.
std::function<void(std::int32_t)> scalar_load_registered() {
    static std::int32_t value = 42;
    register_global_i32_ptr(101, &value);
    return [](std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(velkor_jit_global_i32_load(101));
    };
}

std::function<void(std::int32_t)> scalar_store_registered() {
    static std::int32_t value = 0;
    register_global_i32_ptr(102, &value);
    return [](std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) velkor_jit_global_i32_store(102, i);
        benchmark::DoNotOptimize(value);
    };
}

// With the game's registered scalars in place, as during a tick.
std::function<void(std::int32_t)> scalar_load_fallback() {
    static std::vector<std::int32_t> game(139);
    for (std::size_t k = 0; k < game.size(); ++k) {
        register_global_i32_ptr(name_id_continue(name_id("game.scalar"), std::to_string(k)), &game[k]);
    }
    velkor_jit_global_i32_store(103, 7);
    return [](std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(velkor_jit_global_i32_load(103));
    };
}

std::function<void(std::int32_t)> element_load_registered() {
    static std::vector<std::int32_t> data(256, 3);
    register_global_i32_array(104, 0, data.data(), data.size());
    return [](std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(velkor_jit_global_i32_array_load(104, 0, i & 255));
        }
    };
}

std::function<void(std::int32_t)> collection_length() {
    static std::int32_t length = 12;
    const std::int32_t runs = name_id("title_runs");
    register_global_i32_ptr(name_id_continue(runs, ".length"), &length);
    return [runs](std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(velkor_jit_collection_i32_load(runs, 1));
    };
}

// A thread that stays parked for the rest of the run. While a process has one
// thread, the C library's mutex and the table lock both skip the bus lock; the
// "/threads" runs measure both sides with it, after this thread exists.
void park_a_second_thread() {
    [[maybe_unused]] static const bool parked = [] {
        std::thread([] {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        return true;
    }();
}

const bool kRegistered = [] {
    const std::pair<const char*, std::function<void(std::int32_t)> (*)()> ops[] = {
        {"ScalarI32LoadRegistered", scalar_load_registered},
        {"ScalarI32StoreRegistered", scalar_store_registered},
        {"ScalarI32LoadFallback", scalar_load_fallback},
        {"ElementI32LoadRegistered", element_load_registered},
        {"CollectionLength", collection_length},
    };
    for (bool threads : {false, true}) {
        for (const auto& [name, make] : ops) {
            const std::string label = std::string("BM_VsBaseline_") + name + (threads ? "/threads" : "");
            benchmark::RegisterBenchmark(label.c_str(), [make = make, threads](benchmark::State& state) {
                if (threads) park_a_second_thread();
                run_against_baseline(state, make());
            })->Iterations(1);
        }
    }
    return true;
}();

}  // namespace
}  // namespace velkor
