// The guest execution window: the dispatch lock, the guest-call count and the rebind guard.
#include "runtime/guest_storage/execution_window.hpp"

#include <atomic>

#include "runtime/guest_storage/storage_tables.hpp"
#include "velkor/guest_storage.h"

// Raised and lowered only while the dispatch lock is held, but read without it by
// guest_call_in_progress, so it is atomic.
std::atomic<std::uintptr_t> guest_execution_count{0};

namespace velkor {
namespace {

constexpr const char* kDispatchPoison = "jit dispatch lock mutex poisoned";

LockedTable<DispatchToken>& jit_dispatch_lock() {
    // Allocated once and never deleted, so the lock is never destroyed and stays usable during
    // static destruction.
    static auto* lock = new LockedTable<DispatchToken>();
    return *lock;
}

// One guest execution window: the count is raised only while the lock is held.
template <class R, class... Params, class... Args>
Result<R> run_in_window(R (*fn)(Params...), Args... args) {
    // A null function is refused before the lock is taken, so it never opens a window.
    if (fn == nullptr) return Err(kNullGuestFunction);
    // The guard lives until the return, so the count drops back before the lock is released and
    // other threads never see the lock free with a nonzero count.
    auto window = jit_dispatch_lock().lock(kDispatchPoison);
    guest_execution_count.fetch_add(1, std::memory_order_seq_cst);
    // A void result cannot be stored in a variable, so the two branches differ only in that.
    if constexpr (std::is_void_v<R>) {
        fn(args...);
        guest_execution_count.fetch_sub(1, std::memory_order_seq_cst);
        return Ok();
    } else {
        R result = fn(args...);
        guest_execution_count.fetch_sub(1, std::memory_order_seq_cst);
        return result;
    }
}

}  // namespace

// Nonzero means some window on any thread is between its increment and decrement.
bool guest_call_in_progress() { return guest_execution_count.load(std::memory_order_seq_cst) != 0; }

Result<RebindGuard> acquire_rebind_guard() {
    // Tested before the lock: guest code asking from inside its own window must
    // be refused, not wait for the lock its window holds.
    if (guest_call_in_progress()) return Err(kRebindRefused);
    // Blocks until any running window on another thread ends and releases the lock.
    auto guard = jit_dispatch_lock().lock(kDispatchPoison);
    // Checked again with the lock held, so a guard is returned only when the count is zero at that
    // point.
    if (guest_call_in_progress()) return Err(kRebindRefused);
    return guard;
}

Result<std::optional<RebindGuard>> direct_array_rebind_guard(JitStorageKind kind, std::int32_t id,
                                                             std::int32_t field) {
    bool has_slot;
    {
        // The slot table's lock is released before the dispatch lock is taken, so the two are
        // never held together here.
        auto slots = direct_storage_slots().lock(kDirectSlotTablePoison);
        has_slot = slots->count(StorageKey{kind, id, field}) != 0;
    }
    // Success without a guard, so growth of keys without a direct slot also works inside a guest
    // call.
    if (!has_slot) return std::optional<RebindGuard>();
    auto guard = acquire_rebind_guard();
    if (!guard) return Err(guard.error());
    return std::optional<RebindGuard>(std::move(guard).value());
}

bool accepts_direct_array_rebind(const StorageKey& key, std::size_t new_length) {
    auto lengths = direct_array_required_lengths().lock(kRequiredLengthTablePoison);
    auto it = lengths->find(key);
    // A key with no recorded required length accepts any length; for example, with a required
    // length of 100, a new length of 80 is rejected and 100 is accepted.
    return it == lengths->end() || new_length >= it->second;
}

// Each invoke_* wrapper only fixes a signature for run_in_window; the only error raised here is
// for a null function.
Result<std::int32_t> invoke_noarg_i32(std::int32_t (*fn)()) { return run_in_window(fn); }
Result<std::uint64_t> invoke_noarg_u64(std::uint64_t (*fn)()) { return run_in_window(fn); }
Result<void> invoke_noarg_void(void (*fn)()) { return run_in_window(fn); }
Result<std::int32_t> invoke_i32_to_i32(std::int32_t (*fn)(std::int32_t), std::int32_t a) {
    return run_in_window(fn, a);
}
Result<void> invoke_i32_to_void(void (*fn)(std::int32_t), std::int32_t a) { return run_in_window(fn, a); }
Result<std::int32_t> invoke_i32_i32_to_i32(std::int32_t (*fn)(std::int32_t, std::int32_t), std::int32_t a,
                                           std::int32_t b) {
    return run_in_window(fn, a, b);
}
Result<void> invoke_i32_i32_to_void(void (*fn)(std::int32_t, std::int32_t), std::int32_t a, std::int32_t b) {
    return run_in_window(fn, a, b);
}
Result<std::int32_t> invoke_i32_i32_i32_to_i32(std::int32_t (*fn)(std::int32_t, std::int32_t, std::int32_t),
                                               std::int32_t a, std::int32_t b, std::int32_t c) {
    return run_in_window(fn, a, b, c);
}
Result<void> invoke_i32_i32_i32_to_void(void (*fn)(std::int32_t, std::int32_t, std::int32_t), std::int32_t a,
                                        std::int32_t b, std::int32_t c) {
    return run_in_window(fn, a, b, c);
}
Result<void> invoke_i32_i32_i32_f32_to_void(void (*fn)(std::int32_t, std::int32_t, std::int32_t, float),
                                            std::int32_t a, std::int32_t b, std::int32_t c, float d) {
    return run_in_window(fn, a, b, c, d);
}
Result<void> invoke_i32_i32_i32_i32_to_void(void (*fn)(std::int32_t, std::int32_t, std::int32_t, std::int32_t),
                                            std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return run_in_window(fn, a, b, c, d);
}

}  // namespace velkor
