// Guest texts for the graphics call tests: string literals and utf8 buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "velkor/guest_storage.h"

inline std::int32_t literal(std::int32_t id, const std::string& text) {
    velkor::upsert_jit_string_literal(id, text);
    return id;
}

// A utf8 buffer held as i32 storage with its ".length" pseudo-scalar.
struct Utf8Buffer {
    std::int32_t handle;
    std::vector<std::int32_t> elements;
    Utf8Buffer(std::int32_t id, std::vector<std::int32_t> values) : handle(id), elements(std::move(values)) {
        velkor::register_global_i32_array(handle, 0, elements.data(), elements.size());
        velkor_jit_collection_i32_store(handle, 1, static_cast<std::int32_t>(elements.size()));
    }
    Utf8Buffer(std::int32_t id, const std::string& text)
        : Utf8Buffer(id, std::vector<std::int32_t>(text.begin(), text.end())) {
        for (std::size_t i = 0; i < text.size(); ++i) elements[i] = static_cast<std::uint8_t>(text[i]);
    }
};
