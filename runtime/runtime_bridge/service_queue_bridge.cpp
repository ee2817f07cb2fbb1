// The guest side of the platform service queue: guest strings in, guest arrays
// and collection lengths out.
#include <cstddef>
#include <cstdint>

#include "runtime/common/fnv1a.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "velkor/guest_storage.h"
#include "velkor/platform_services.h"

namespace {

// Number of leading elements of the guest header array that a poll fills: kind, arg, key, status
// and code, in that order.
constexpr std::int32_t kHeaderFields = 5;

}  // namespace

extern "C" VELKOR_EXPORT std::int32_t velkor_jit_platform_service_submit(std::int32_t kind, std::int32_t arg,
                                                                         std::int32_t key, std::int32_t text,
                                                                         std::int32_t len) {
    // The guest text handle resolves to its bytes, and len must be from 1 up to that byte count,
    // so the check and the submit below never read past them.
    const auto bytes = velkor::jit_text_arg_bytes(text);
    if (!bytes || len <= 0 || static_cast<std::size_t>(len) > bytes->size()) return -1;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    for (std::int32_t i = 0; i < len; ++i) {
        // Only bytes 0x20 to 0x7E pass; a tab or any byte of 0x80 and above gives -1 before
        // anything is submitted.
        if (data[i] < 0x20 || data[i] > 0x7E) return -1;
    }
    return velkor_platform_service_submit(kind, arg, key, data, len);
}

extern "C" VELKOR_EXPORT std::int32_t velkor_jit_platform_service_poll(std::int32_t header, std::int32_t header_cap,
                                                                       std::int32_t text, std::int32_t text_cap) {
    if (header_cap < kHeaderFields || text_cap <= 0) return -1;
    // Both length globals are zeroed before polling, so when the poll returns 0 (queue empty) or
    // -1 (oldest text longer than text_cap, which stays queued) the guest reads a length of 0.
    const std::int32_t length_id = velkor::name_id_continue(text, ".length");
    const std::int32_t char_length_id = velkor::name_id_continue(text, ".char_length");
    velkor_jit_global_i32_store(length_id, 0);
    velkor_jit_global_i32_store(char_length_id, 0);

    PlatformServiceResponse response{};
    const std::int32_t polled = velkor_platform_service_poll(&response, text_cap);
    if (polled != 1) return polled;

    const std::int32_t fields[kHeaderFields] = {response.kind, response.arg, response.key, response.status,
                                                response.code};
    for (std::int32_t i = 0; i < kHeaderFields; ++i) velkor_jit_global_i32_array_store(header, 0, i, fields[i]);
    for (std::int32_t i = 0; i < response.len; ++i) {
        // Each text byte becomes one i32 element from 0 to 255; the cast through uint8_t keeps
        // bytes of 0x80 and above from turning negative.
        velkor_jit_global_i32_array_store(text, 0, i, static_cast<std::uint8_t>(response.text[i]));
    }
    velkor_jit_global_i32_store(length_id, response.len);
    // .length holds the byte count and .char_length the UTF-8 character count, so a single
    // two-byte character gives 2 and 1.
    velkor_jit_global_i32_store(char_length_id, response.char_count);
    return 1;
}
