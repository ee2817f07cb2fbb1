// Text arguments: a guest's text handle resolved to a literal's or a utf8 buffer's bytes.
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

// The handle's bytes as an owned string: a buffer's moved out of the scratch,
// a literal's copied under its lock.
std::optional<std::string> owned_text_arg(std::int32_t handle, std::size_t limit, UnreadableBuffer unreadable) {
    std::string scratch;
    return with_jit_text_arg(handle, limit, unreadable, scratch,
                             [](auto&& bytes) { return std::string(std::forward<decltype(bytes)>(bytes)); });
}

std::string with_handle(const char* before, std::int32_t handle, const char* after) {
    return before + std::to_string(handle) + after;
}

// The readers run under guest calls of every family: an allocation failure
// while copying a handle's bytes ends the process here rather than unwinding
// into a C caller.
constexpr const char* kTextBytesOom = "out of memory: could not allocate the bytes of a text handle";

// Elements are read in chunks, each chunk in one pass over the storage tables,
// and checked before the next is read.
bool read_buffer(std::int32_t handle, std::size_t limit, std::string& out) {
    const std::int32_t n = collection_i32_value(handle, 1);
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

bool read_jit_text_buffer(std::int32_t handle, std::size_t limit, std::string& out) {
    return c_boundary(kTextBytesOom, [&] { return read_buffer(handle, limit, out); });
}

bool jit_text_buffer_is_registered(std::int32_t handle) {
    if (jit_i32_slot_is_registered(name_id_continue(handle, ".max_length"))) return true;
    const ArrayKey key = array_key(handle, 0);
    using U8 = StorageTraits<std::uint8_t>;
    using I32 = StorageTraits<std::int32_t>;
    if (registered_arrays<std::uint8_t>().lock(U8::registered_arrays_poison)->count(key) != 0) return true;
    if (registered_arrays<std::int32_t>().lock(I32::registered_arrays_poison)->count(key) != 0) return true;
    return fallback_elements<std::int32_t>().lock(I32::fallback_elements_poison)->any(handle, 0);
}

std::optional<std::string> jit_text_arg_bytes(std::int32_t handle) {
    return c_boundary(kTextBytesOom, [&] {
        return owned_text_arg(handle, std::numeric_limits<std::size_t>::max(), UnreadableBuffer::kLiteral);
    });
}

std::optional<std::string> bounded_jit_text_arg_bytes(std::int32_t handle, std::size_t limit) {
    return c_boundary(kTextBytesOom, [&] { return owned_text_arg(handle, limit, UnreadableBuffer::kNothing); });
}

Result<std::string> jit_string_value(std::int32_t handle) {
    return c_boundary(kTextBytesOom, [&]() -> Result<std::string> {
        auto bytes = bounded_jit_text_arg_bytes(handle, kJitStringValueLimit);
        if (!bytes) return Err(with_handle("invalid or oversized JIT string handle ", handle, ""));
        if (!is_valid_utf8(*bytes)) return Err(with_handle("JIT string handle ", handle, " contains invalid UTF-8"));
        return std::move(*bytes);
    });
}

Result<std::string> jit_text_arg_to_cstring(std::int32_t handle) {
    return c_boundary(kTextBytesOom, [&]() -> Result<std::string> {
        auto bytes = jit_text_arg_bytes(handle);
        if (!bytes) {
            return Err(with_handle("missing jit text handle for id=", handle, " (neither literal nor utf8 buffer)"));
        }
        if (bytes->find('\0') != std::string::npos) return Err(kInteriorNul);
        return std::move(*bytes);
    });
}

}  // namespace velkor
