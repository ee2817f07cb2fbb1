// Printable ASCII text handed between guest arrays and the platform (saved
// preferences, the clipboard).
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor/guest_storage.h"

namespace velkor {

// True when every byte is printable ASCII, 0x20 to 0x7E.
inline bool is_printable_ascii(std::string_view bytes) {
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7e) return false;
    }
    return true;
}

// Stores byte i (as 0 to 255) at index i of field 0 of the guest array. The
// array's ".length" is left alone.
inline void store_guest_bytes(std::int32_t array, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        velkor_jit_global_i32_array_store(array, 0, static_cast<std::int32_t>(i), static_cast<unsigned char>(bytes[i]));
    }
}

}  // namespace velkor
