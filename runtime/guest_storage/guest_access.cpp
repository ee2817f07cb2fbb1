// Guest loads, stores, array addresses, collection pseudo-scalars and element
// copies. Nothing here reports an error: missing storage reads 0, stores that
// cannot land are dropped or become fallback values. Each step locks one table
// at a time; reads and writes through a registered address happen under that
// table's lock.
#include "runtime/guest_storage/guest_access.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "runtime/common/c_boundary.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/common/utf8.hpp"
#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

constexpr std::int64_t kMaxIndex = std::numeric_limits<std::int32_t>::max();

// first + k, saturating at the largest i32 index.
inline std::int64_t index_at(std::int64_t first, std::size_t k) {
    return std::min(first + static_cast<std::int64_t>(k), kMaxIndex);
}

// The hot paths are forced inline into the exported functions: a call per
// step costs as much as the step.
//
// The registered scalar table is consulted first. Its summary answers "not
// registered" without the lock (registrations never overlap guest access); a
// poisoned table is fatal with its own text either way. The sections below
// cannot throw, except the insertion of a fallback value.
template <class T>
[[gnu::always_inline]] inline bool may_be_registered(std::int32_t id) {
    auto& registered = registered_ptrs<T>();
    if (registered.unlocked().may_hold(id)) return true;
    if (registered.poisoned()) fatal(StorageTraits<T>::registered_ptrs_poison);
    return false;
}

template <class T>
[[gnu::always_inline]] inline std::optional<T> scalar_value(std::int32_t id) {
    if (may_be_registered<T>(id)) {
        auto registered = registered_ptrs<T>().lock_nothrow(StorageTraits<T>::registered_ptrs_poison);
        if (const std::uintptr_t* address = registered->get(id)) return *reinterpret_cast<const T*>(*address);
    }
    auto fallback = fallback_scalars<T>().lock_nothrow(kJitGlobalTablePoison);
    if (const T* value = fallback->get(id)) return *value;
    return std::nullopt;
}

template <class T>
[[gnu::always_inline]] inline T scalar_load(std::int32_t id) {
    return scalar_value<T>(id).value_or(T{});
}

template <class T>
[[gnu::always_inline]] inline void scalar_store(std::int32_t id, T value) {
    if (may_be_registered<T>(id)) {
        auto registered = registered_ptrs<T>().lock_nothrow(StorageTraits<T>::registered_ptrs_poison);
        if (const std::uintptr_t* address = registered->get(id)) {
            *reinterpret_cast<T*>(*address) = value;
            return;
        }
    }
    auto fallback = fallback_scalars<T>().lock(kJitGlobalTablePoison);
    (*fallback)[id] = value;
}

// One element of the registered array of kind T, converted to Out: 0 past its
// length. False when the key is not registered in that table.
template <class T, class Out>
[[gnu::always_inline]] inline bool load_registered_element(std::int32_t id, std::int32_t field,
                                                        std::int32_t index, Out& out) {
    auto registered = registered_arrays<T>().lock_nothrow(StorageTraits<T>::registered_arrays_poison);
    const StorageRef* r = registered->get(array_key(id, field));
    if (r == nullptr) return false;
    const T* data = reinterpret_cast<const T*>(r->address);
    out = static_cast<std::uint64_t>(index) < r->length ? static_cast<Out>(data[index]) : Out{};
    return true;
}

// Writes one element when the index is below the registered length; false
// when the key is not registered in that table.
template <class T, class In>
[[gnu::always_inline]] inline bool store_registered_element(std::int32_t id, std::int32_t field,
                                                         std::int32_t index, In value) {
    auto registered = registered_arrays<T>().lock_nothrow(StorageTraits<T>::registered_arrays_poison);
    const StorageRef* r = registered->get(array_key(id, field));
    if (r == nullptr) return false;
    T* data = reinterpret_cast<T*>(r->address);
    if (static_cast<std::uint64_t>(index) < r->length) data[index] = static_cast<T>(value);
    return true;
}

// Reads a run from the registered array of kind T, converting each element to
// Out; false when the key is not registered in that table.
template <class T, class Out>
bool read_registered_run(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, Out* out) {
    auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
    auto r = registered->find(array_key(id, field));
    if (r == registered->end()) return false;
    const T* data = reinterpret_cast<const T*>(r->second.address);
    const std::size_t length = r->second.length;
    // Positions lo .. hi - 1 read indices inside the array without saturating;
    // those before read negative indices, those after are checked one by one.
    const std::int64_t count = static_cast<std::int64_t>(n);
    const auto inside = static_cast<std::int64_t>(std::min<std::uint64_t>(length, kMaxIndex));
    const std::int64_t lo = std::clamp<std::int64_t>(-first, 0, count);
    const std::int64_t hi = std::clamp<std::int64_t>(inside - first, lo, count);
    std::fill(out, out + lo, Out{});
    for (std::int64_t k = lo; k < hi; ++k) out[k] = static_cast<Out>(data[first + k]);
    for (std::size_t k = static_cast<std::size_t>(hi); k < n; ++k) {
        const std::int64_t i = index_at(first, k);
        out[k] = i >= 0 && static_cast<std::uint64_t>(i) < length ? static_cast<Out>(data[i]) : Out{};
    }
    return true;
}

// Writes a run of indices first .. first + n - 1 (all within 0 .. 2147483647)
// into the registered array of kind T; indices past its length are dropped.
// False when the key is not registered in that table.
template <class T, class In>
bool write_registered_run(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, const In* in) {
    auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
    auto r = registered->find(array_key(id, field));
    if (r == registered->end()) return false;
    T* data = reinterpret_cast<T*>(r->second.address);
    const std::uint64_t length = r->second.length;
    const std::uint64_t begin = static_cast<std::uint64_t>(first);
    const std::uint64_t end = std::min<std::uint64_t>(begin + n, length);
    for (std::uint64_t i = begin; i < end; ++i) data[i] = static_cast<T>(in[i - begin]);
    return true;
}

template <class T>
void read_fallback_run(const FallbackElementTable<T>& table, std::int32_t id, std::int32_t field,
                       std::int64_t first, std::size_t n, T* out) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t i = index_at(first, k);
        const T* value = i < 0 ? nullptr : table.find(ElementKey{id, field, static_cast<std::int32_t>(i)});
        out[k] = value != nullptr ? *value : T{};
    }
}

template <class T>
void write_fallback_run(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, const T* in) {
    auto fallback = fallback_elements<T>().lock(kJitGlobalTablePoison);
    for (std::size_t k = 0; k < n; ++k) {
        fallback->set(ElementKey{id, field, static_cast<std::int32_t>(first + static_cast<std::int64_t>(k))}, in[k]);
    }
}

// Bytes of the literal id at the run's indices; 0 outside the text.
void read_literal_run(std::int32_t id, std::int64_t first, std::size_t n, std::int32_t* out) {
    std::fill(out, out + n, 0);
    auto literals = jit_string_literal_table().lock(kLiteralTablePoison);
    auto it = literals->find(id);
    if (it == literals->end()) return;
    const std::string& text = it->second;
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t i = index_at(first, k);
        if (i >= 0 && static_cast<std::uint64_t>(i) < text.size()) out[k] = static_cast<std::uint8_t>(text[i]);
    }
}

// f32 and f64 runs: registered storage, else fallback elements; no literal step.
template <class T>
void load_float_elements(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, T* out) {
    if (read_registered_run<T>(id, field, first, n, out)) return;
    auto fallback = fallback_elements<T>().lock(kJitGlobalTablePoison);
    read_fallback_run(*fallback, id, field, first, n, out);
}

// i32 runs: the first integer lane holding the key decides; else fallback elements.
void store_i32_elements(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n,
                        const std::int32_t* in) {
    if (write_registered_run<std::int32_t>(id, field, first, n, in)) return;
    if (write_registered_run<std::uint8_t>(id, field, first, n, in)) return;
    if (write_registered_run<std::uint16_t>(id, field, first, n, in)) return;
    write_fallback_run(id, field, first, n, in);
}

template <class T>
void store_float_elements(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, const T* in) {
    if (write_registered_run<T>(id, field, first, n, in)) return;
    write_fallback_run(id, field, first, n, in);
}

template <class T>
void load_elements(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, T* out) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        load_i32_elements(id, field, first, n, out);
    } else {
        load_float_elements(id, field, first, n, out);
    }
}

template <class T>
void store_elements(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, const T* in) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        store_i32_elements(id, field, first, n, in);
    } else {
        store_float_elements(id, field, first, n, in);
    }
}

// The fallback elements of (id, field) at a run of indices, or, when it has
// none at all, the bytes of the literal of the same id (field 0 only).
void load_i32_fallback_or_literal(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n,
                                  std::int32_t* out) {
    {
        auto fallback = fallback_elements<std::int32_t>().lock_nothrow(kJitGlobalTablePoison);
        if (fallback->any(id, field)) {
            read_fallback_run(*fallback, id, field, first, n, out);
            return;
        }
    }
    if (field != 0) {
        std::fill(out, out + n, 0);
        return;
    }
    read_literal_run(id, first, n, out);
}

std::int32_t i32_element_load(std::int32_t id, std::int32_t field, std::int32_t index) {
    if (index < 0) return 0;
    std::int32_t value = 0;
    if (load_registered_element<std::int32_t>(id, field, index, value)) return value;
    if (load_registered_element<std::uint8_t>(id, field, index, value)) return value;
    if (load_registered_element<std::uint16_t>(id, field, index, value)) return value;
    load_i32_fallback_or_literal(id, field, index, 1, &value);
    return value;
}

template <class T>
T float_element_load(std::int32_t id, std::int32_t field, std::int32_t index) {
    if (index < 0) return T{};
    T value{};
    if (load_registered_element<T>(id, field, index, value)) return value;
    auto fallback = fallback_elements<T>().lock_nothrow(kJitGlobalTablePoison);
    const T* found = fallback->find(ElementKey{id, field, index});
    return found != nullptr ? *found : T{};
}

void i32_element_store(std::int32_t id, std::int32_t field, std::int32_t index, std::int32_t value) {
    if (index < 0) return;
    if (store_registered_element<std::int32_t>(id, field, index, value)) return;
    if (store_registered_element<std::uint8_t>(id, field, index, value)) return;
    if (store_registered_element<std::uint16_t>(id, field, index, value)) return;
    fallback_elements<std::int32_t>().lock(kJitGlobalTablePoison)->set(ElementKey{id, field, index}, value);
}

template <class T>
void float_element_store(std::int32_t id, std::int32_t field, std::int32_t index, T value) {
    if (index < 0) return;
    if (store_registered_element<T>(id, field, index, value)) return;
    fallback_elements<T>().lock(kJitGlobalTablePoison)->set(ElementKey{id, field, index}, value);
}

template <class T>
std::optional<std::size_t> registered_length(std::int32_t id, std::int32_t field) {
    auto registered = registered_arrays<T>().lock(StorageTraits<T>::registered_arrays_poison);
    auto r = registered->find(array_key(id, field));
    if (r == registered->end()) return std::nullopt;
    return r->second.length;
}

// The length of the storage a store to (dst, 0) of kind T lands in; none for
// fallback elements.
template <class T>
std::optional<std::size_t> destination_length(std::int32_t dst) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        if (auto n = registered_length<std::int32_t>(dst, 0)) return n;
        if (auto n = registered_length<std::uint8_t>(dst, 0)) return n;
        return registered_length<std::uint16_t>(dst, 0);
    } else {
        return registered_length<T>(dst, 0);
    }
}

// A temporary buffer for the read phase of a copy: on the stack when small,
// else one heap allocation that may fail without harm.
template <class T>
class CopyBuffer {
public:
    explicit CopyBuffer(std::size_t n)
        : heap_(n > kInline ? new (std::nothrow) T[n] : nullptr), data_(n > kInline ? heap_.get() : inline_) {}
    T* data() const { return data_; }

private:
    static constexpr std::size_t kInline = 1024;
    T inline_[kInline];
    std::unique_ptr<T[]> heap_;
    T* data_;
};

// Element copy into field 0 of dst: every read happens before the first write,
// so overlapping ranges within one array copy correctly. Writes that would be
// dropped (negative index, past the destination's storage) are not planned at
// all, and of the writes that saturate at index 2147483647 only the last, which
// wins, is made; so the work and the buffer are bounded by what can land.
// read(first, n, out) fills out with the source values of the copy positions
// first .. first + n - 1.
template <class T, class Read>
void copy_elements(std::int32_t dst, std::int32_t dst_start, std::int32_t count, Read read) {
    if (count <= 0) return;
    const std::int64_t limit = std::min<std::int64_t>(
        kMaxIndex + 1, static_cast<std::int64_t>(destination_length<T>(dst).value_or(kMaxIndex + 1)));
    // Positions i whose destination dst_start + i lies in 0 .. min(limit, max) - 1.
    const std::int64_t lo = std::max<std::int64_t>(0, -static_cast<std::int64_t>(dst_start));
    const std::int64_t hi = std::min<std::int64_t>(count, std::min(limit, kMaxIndex) - dst_start);
    const std::size_t run = hi > lo ? static_cast<std::size_t>(hi - lo) : 0;
    // Positions from dst_start + i = max on all write index max; the last one wins.
    const bool tail = static_cast<std::int64_t>(dst_start) + count - 1 >= kMaxIndex && limit > kMaxIndex;
    const std::size_t total = run + (tail ? 1 : 0);
    if (total == 0) return;

    CopyBuffer<T> buffer(total);
    if (buffer.data() == nullptr) return;  // no room for the read phase: nothing is touched
    if (run != 0) read(lo, run, buffer.data());
    if (tail) read(static_cast<std::int64_t>(count) - 1, 1, buffer.data() + run);
    if (run != 0) store_elements(dst, 0, dst_start + lo, run, buffer.data());
    if (tail) store_elements(dst, 0, kMaxIndex, 1, buffer.data() + run);
}

template <class T>
void array_copy(std::int32_t dst, std::int32_t dst_start, std::int32_t src, std::int32_t src_start,
                std::int32_t count) {
    copy_elements<T>(dst, dst_start, count, [&](std::int64_t i, std::size_t n, T* out) {
        load_elements(src, 0, static_cast<std::int64_t>(src_start) + i, n, out);
    });
}

[[gnu::always_inline]] inline std::int32_t collection_suffix_id(std::int32_t collection, std::int32_t selector) {
    switch (selector) {
        case 1: return kLengthContinuation(collection);
        case 2: return kMaxLengthContinuation(collection);
        default: return kCharLengthContinuation(collection);
    }
}

std::int32_t clamp_to_i32(std::size_t n) {
    return static_cast<std::int32_t>(std::min<std::size_t>(n, static_cast<std::size_t>(kMaxIndex)));
}


// Byte copy: from the literal's bytes when src is a literal and not a utf8
// buffer, else the i32 element copy.
void byte_copy(std::int32_t dst, std::int32_t dst_start, std::int32_t src, std::int32_t src_start,
               std::int32_t count) {
    if (count <= 0) return;
    std::optional<std::string> literal;
    if (!jit_text_buffer_is_registered(src)) literal = jit_string_literal_value(src);
    if (!literal) {
        array_copy<std::int32_t>(dst, dst_start, src, src_start, count);
        return;
    }
    // The literal's bytes were copied out; its lock is not held while storing.
    copy_elements<std::int32_t>(dst, dst_start, count, [&](std::int64_t i, std::size_t n, std::int32_t* out) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t at = index_at(static_cast<std::int64_t>(src_start) + i, k);
            out[k] = at >= 0 && static_cast<std::uint64_t>(at) < literal->size()
                         ? static_cast<std::uint8_t>((*literal)[static_cast<std::size_t>(at)])
                         : 0;
        }
    });
}

// What an entry point could not allocate, as fatal reports it.
constexpr const char* kFallbackScalarOom = "out of memory: could not allocate a fallback scalar value";
constexpr const char* kFallbackElementOom = "out of memory: could not allocate a fallback array element";
constexpr const char* kCopyOom = "out of memory: could not allocate the elements of an element copy";

}  // namespace

void load_i32_elements(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, std::int32_t* out) {
    if (read_registered_run<std::int32_t>(id, field, first, n, out)) return;
    if (read_registered_run<std::uint8_t>(id, field, first, n, out)) return;
    if (read_registered_run<std::uint16_t>(id, field, first, n, out)) return;
    load_i32_fallback_or_literal(id, field, first, n, out);
}

std::int32_t collection_i32_value(std::int32_t collection, std::int32_t selector) {
    if (selector < 1 || selector > 3) return 0;
    // A stored pseudo-scalar, registered or fallback, wins over the literal.
    if (auto stored = scalar_value<std::int32_t>(collection_suffix_id(collection, selector))) return *stored;
    auto literals = jit_string_literal_table().lock(kLiteralTablePoison);
    auto it = literals->find(collection);
    if (it == literals->end()) return 0;
    return clamp_to_i32(selector == 3 ? utf8_char_count(it->second) : it->second.size());
}

}  // namespace velkor

using namespace velkor;

// Loads allocate nothing; every entry point that can allocate runs its body
// through c_boundary.
extern "C" {

std::int32_t velkor_jit_global_i32_load(std::int32_t id) { return scalar_load<std::int32_t>(id); }
float velkor_jit_global_f32_load(std::int32_t id) { return scalar_load<float>(id); }
double velkor_jit_global_f64_load(std::int32_t id) { return scalar_load<double>(id); }
void velkor_jit_global_i32_store(std::int32_t id, std::int32_t value) {
    c_boundary(kFallbackScalarOom, [&] { scalar_store(id, value); });
}
void velkor_jit_global_f32_store(std::int32_t id, float value) {
    c_boundary(kFallbackScalarOom, [&] { scalar_store(id, value); });
}
void velkor_jit_global_f64_store(std::int32_t id, double value) {
    c_boundary(kFallbackScalarOom, [&] { scalar_store(id, value); });
}

std::int32_t velkor_jit_global_i32_array_load(std::int32_t id, std::int32_t field, std::int32_t index) {
    return i32_element_load(id, field, index);
}
float velkor_jit_global_f32_array_load(std::int32_t id, std::int32_t field, std::int32_t index) {
    return float_element_load<float>(id, field, index);
}
double velkor_jit_global_f64_array_load(std::int32_t id, std::int32_t field, std::int32_t index) {
    return float_element_load<double>(id, field, index);
}
void velkor_jit_global_i32_array_store(std::int32_t id, std::int32_t field, std::int32_t index, std::int32_t value) {
    c_boundary(kFallbackElementOom, [&] { i32_element_store(id, field, index, value); });
}
void velkor_jit_global_f32_array_store(std::int32_t id, std::int32_t field, std::int32_t index, float value) {
    c_boundary(kFallbackElementOom, [&] { float_element_store(id, field, index, value); });
}
void velkor_jit_global_f64_array_store(std::int32_t id, std::int32_t field, std::int32_t index, double value) {
    c_boundary(kFallbackElementOom, [&] { float_element_store(id, field, index, value); });
}

std::int32_t* velkor_jit_global_i32_array_ptr(std::int32_t id, std::int32_t field, std::int32_t min_len) {
    if (min_len < 1) return nullptr;
    return c_boundary(kOwnedArrayOom,
                      [&] { return grown_array_address<std::int32_t>(id, field, static_cast<std::size_t>(min_len)); });
}
float* velkor_jit_global_f32_array_ptr(std::int32_t id, std::int32_t field, std::int32_t min_len) {
    if (min_len < 1) return nullptr;
    return c_boundary(kOwnedArrayOom,
                      [&] { return grown_array_address<float>(id, field, static_cast<std::size_t>(min_len)); });
}
double* velkor_jit_global_f64_array_ptr(std::int32_t id, std::int32_t field, std::int32_t min_len) {
    if (min_len < 1) return nullptr;
    return c_boundary(kOwnedArrayOom,
                      [&] { return grown_array_address<double>(id, field, static_cast<std::size_t>(min_len)); });
}

std::int32_t velkor_jit_collection_i32_load(std::int32_t collection, std::int32_t selector) {
    return collection_i32_value(collection, selector);
}

void velkor_jit_collection_i32_store(std::int32_t collection, std::int32_t selector, std::int32_t value) {
    if (selector < 1 || selector > 3) return;
    c_boundary(kFallbackScalarOom, [&] { scalar_store(collection_suffix_id(collection, selector), value); });
}

void velkor_jit_sys_memcpy_i32(std::int32_t dst, std::int32_t dst_start, std::int32_t src, std::int32_t src_start,
                               std::int32_t count) {
    c_boundary(kCopyOom, [&] { array_copy<std::int32_t>(dst, dst_start, src, src_start, count); });
}
void velkor_jit_sys_memmove_i32(std::int32_t dst, std::int32_t dst_start, std::int32_t src, std::int32_t src_start,
                                std::int32_t count) {
    velkor_jit_sys_memcpy_i32(dst, dst_start, src, src_start, count);
}
void velkor_jit_sys_memcpy_f32(std::int32_t dst, std::int32_t dst_start, std::int32_t src, std::int32_t src_start,
                               std::int32_t count) {
    c_boundary(kCopyOom, [&] { array_copy<float>(dst, dst_start, src, src_start, count); });
}
void velkor_jit_sys_memmove_f32(std::int32_t dst, std::int32_t dst_start, std::int32_t src, std::int32_t src_start,
                                std::int32_t count) {
    velkor_jit_sys_memcpy_f32(dst, dst_start, src, src_start, count);
}

void velkor_jit_sys_memcpy_u8(std::int32_t dst, std::int32_t dst_start, std::int32_t src, std::int32_t src_start,
                              std::int32_t count) {
    c_boundary(kCopyOom, [&] { byte_copy(dst, dst_start, src, src_start, count); });
}
void velkor_jit_sys_memmove_u8(std::int32_t dst, std::int32_t dst_start, std::int32_t src, std::int32_t src_start,
                               std::int32_t count) {
    velkor_jit_sys_memcpy_u8(dst, dst_start, src, src_start, count);
}

}  // extern "C"
