// Printable ASCII clipboard text through the graphics runtime library.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "runtime/guest_storage/text_handles.hpp"
#include "runtime/runtime_bridge/ascii_bytes.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "velkor/clocks.h"

extern "C" {

std::int32_t velkor_jit_clipboard_load_ascii(std::int32_t destination, std::int32_t cap) {
    if (cap <= 0) return -1;
    const auto api = velkor::graphics_assets_api();
    if (!api || (*api)->velkor_clipboard_load_ascii == nullptr) return -1;
    // calloc: a large cap costs address space, not a pass over the memory; a
    // cap that cannot be had is a failure like any other.
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(cap), 1)), &std::free);
    if (!buffer) return -1;
    const int n = (*api)->velkor_clipboard_load_ascii(buffer.get(), cap);
    if (n < 0 || n > cap) return -1;
    const std::string_view text(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(n));
    if (!velkor::is_printable_ascii(text)) return -1;
    velkor::store_guest_bytes(destination, text);
    return n;
}

std::int32_t velkor_jit_clipboard_save_ascii(std::int32_t text, std::int32_t len) {
    const auto bytes = velkor::jit_text_arg_bytes(text);
    if (!bytes || len < 0 || static_cast<std::size_t>(len) > bytes->size()) return 0;
    const std::string_view saved = std::string_view(*bytes).substr(0, static_cast<std::size_t>(len));
    if (!velkor::is_printable_ascii(saved)) return 0;
    const auto api = velkor::graphics_assets_api();
    if (!api || (*api)->velkor_clipboard_save_ascii == nullptr) return 0;
    return (*api)->velkor_clipboard_save_ascii(reinterpret_cast<const std::uint8_t*>(saved.data()), len);
}

}  // extern "C"
