#include "runtime/guest_storage/text_handles.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/common/c_boundary.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/common/utf8.hpp"
#include "runtime/guest_storage/array_growth.hpp"
#include "runtime/guest_storage/guest_access.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "velkor/guest_storage.h"

namespace velkor {
namespace {

bool read_buffer(std::int32_t handle, std::size_t limit, std::string& out);

// A copy of the literal's bytes when it exists and is at most limit long.
std::optional<std::string> literal_bytes(std::int32_t handle, std::size_t limit) {
    auto literals = jit_string_literal_table().lock(kLiteralTablePoison);
    auto it = literals->find(handle);
    if (it == literals->end() || it->second.size() > limit) return std::nullopt;
    return it->second;
}

std::optional<std::string> buffer_bytes(std::int32_t handle, std::size_t limit) {
    std::string bytes;
    if (!read_buffer(handle, limit, bytes)) return std::nullopt;
    return bytes;
}

std::string with_handle(const char* before, std::int32_t handle, const char* after) {
    return before + std::to_string(handle) + after;
}

// The readers run under guest calls of every family: an allocation failure
// while copying a handle's bytes ends the process (through the entry points at
// the end of this file) rather than unwinding into a C caller.
constexpr const char* kTextBytesOom = "out of memory: could not allocate the bytes of a text handle";

// Elements are read in chunks, each chunk in one pass over the storage tables,
// and checked before the next is read.
bool read_buffer(std::int32_t handle, std::size_t limit, std::string& out) {
    const std::int32_t n = velkor_jit_collection_i32_load(handle, 1);
    if (n < 0 || static_cast<std::size_t>(n) > limit) return false;
    constexpr std::size_t kChunk = 256;
    std::int32_t chunk[kChunk];
    out.clear();
    out.reserve(std::min<std::size_t>(static_cast<std::size_t>(n), 4096));
    for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
        const std::size_t m = std::min(kChunk, static_cast<std::size_t>(n) - done);
        load_i32_elements(handle, 0, static_cast<std::int64_t>(done), m, chunk);
        for (std::size_t k = 0; k < m; ++k) {
            if (chunk[k] < 0 || chunk[k] > 255) return false;
            out.push_back(static_cast<char>(chunk[k]));
        }
        done += m;
    }
    return true;
}

}  // namespace

bool jit_text_buffer_is_registered(std::int32_t handle) {
    if (jit_i32_slot_is_registered(name_id_continue(handle, ".max_length"))) return true;
    const ArrayKey key = array_key(handle, 0);
    using U8 = StorageTraits<std::uint8_t>;
    using I32 = StorageTraits<std::int32_t>;
    if (registered_arrays<std::uint8_t>().lock(U8::registered_arrays_poison)->count(key) != 0) return true;
    if (registered_arrays<std::int32_t>().lock(I32::registered_arrays_poison)->count(key) != 0) return true;
    return fallback_elements<std::int32_t>().lock(I32::fallback_elements_poison)->any(handle, 0);
}

namespace {

std::optional<std::string> text_arg_bytes(std::int32_t handle) {
    constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
    if (jit_text_buffer_is_registered(handle)) {
        if (auto bytes = buffer_bytes(handle, kNoLimit)) return bytes;
    }
    return literal_bytes(handle, kNoLimit);
}

std::optional<std::string> bounded_text_arg_bytes(std::int32_t handle, std::size_t limit) {
    if (jit_text_buffer_is_registered(handle)) return buffer_bytes(handle, limit);
    return literal_bytes(handle, limit);
}

Result<std::string> string_value(std::int32_t handle) {
    auto bytes = bounded_jit_text_arg_bytes(handle, kJitStringValueLimit);
    if (!bytes) return Err(with_handle("invalid or oversized JIT string handle ", handle, ""));
    if (!is_valid_utf8(*bytes)) return Err(with_handle("JIT string handle ", handle, " contains invalid UTF-8"));
    return std::move(*bytes);
}

Result<std::string> text_arg_to_cstring(std::int32_t handle) {
    auto bytes = jit_text_arg_bytes(handle);
    if (!bytes) {
        return Err(with_handle("missing jit text handle for id=", handle, " (neither literal nor utf8 buffer)"));
    }
    if (bytes->find('\0') != std::string::npos) return Err(kInteriorNul);
    return std::move(*bytes);
}

}  // namespace

bool read_jit_text_buffer(std::int32_t handle, std::size_t limit, std::string& out) {
    return c_boundary(kTextBytesOom, [&] { return read_buffer(handle, limit, out); });
}
std::optional<std::string> jit_text_arg_bytes(std::int32_t handle) {
    return c_boundary(kTextBytesOom, [&] { return text_arg_bytes(handle); });
}
std::optional<std::string> bounded_jit_text_arg_bytes(std::int32_t handle, std::size_t limit) {
    return c_boundary(kTextBytesOom, [&] { return bounded_text_arg_bytes(handle, limit); });
}
Result<std::string> jit_string_value(std::int32_t handle) {
    return c_boundary(kTextBytesOom, [&] { return string_value(handle); });
}
Result<std::string> jit_text_arg_to_cstring(std::int32_t handle) {
    return c_boundary(kTextBytesOom, [&] { return text_arg_to_cstring(handle); });
}

}  // namespace velkor
