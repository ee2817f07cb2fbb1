// Storage of the game's globals, their binding, the game's literals and the
// replay snapshot.
#include "game/engine_bundle_runtime_bridge.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "game/string_literals.hpp"
#include "velkor/guest_storage.h"

// Definitions. Everything starts at zero except each .max_length, which holds
// its collection's capacity; host-facing globals get their plain name as an
// alias of the same storage.
#define VELKOR_PLAIN_NAME_host(symbol, plain, type) \
    extern "C" VELKOR_EXPORT type plain __attribute__((alias(#symbol)));
#define VELKOR_PLAIN_NAME_unsaved(symbol, plain, type)
#define VELKOR_PLAIN_NAME_saved(symbol, plain, type)
#define VELKOR_PLAIN_NAME_flag(symbol, plain, type)

#define VELKOR_DEFINE_SCALAR(path, kind, role)                  \
    VELKOR_STATE_TYPE(kind) velkor_state_scalar__##path = 0;    \
    VELKOR_PLAIN_NAME_##role(velkor_state_scalar__##path, path, VELKOR_STATE_TYPE(kind))
#define VELKOR_DEFINE_LENGTHS(path, capacity)                  \
    std::int32_t velkor_state_scalar__##path##__length = 0;     \
    std::int32_t velkor_state_scalar__##path##__max_length = capacity;
#define VELKOR_DEFINE_ARRAY(path, kind, capacity, role)          \
    VELKOR_DEFINE_LENGTHS(path, capacity)                       \
    VELKOR_STATE_TYPE(kind) velkor_state_array__##path[capacity] = {}; \
    VELKOR_PLAIN_NAME_##role(velkor_state_array__##path, path[capacity], VELKOR_STATE_TYPE(kind))
#define VELKOR_DEFINE_TABLE(path, capacity, role) VELKOR_DEFINE_LENGTHS(path, capacity)
#define VELKOR_DEFINE_FIELD(path, field, kind, role) \
    VELKOR_STATE_TYPE(kind) velkor_state_array__##path##__##field[velkor::game_state::capacity_##path] = {};

VELKOR_GAME_STATE(VELKOR_DEFINE_SCALAR, VELKOR_DEFINE_ARRAY, VELKOR_DEFINE_TABLE, VELKOR_DEFINE_FIELD)

// The literal texts, NUL-terminated, each under its own local symbol; the
// assembler name keeps the symbol exactly velkor_literal_<n>, unmangled.
#define VELKOR_DEFINE_LITERAL(n, text) \
    static const char velkor_literal_##n[] __asm__("velkor_literal_" #n) = text;
VELKOR_GAME_LITERALS(VELKOR_DEFINE_LITERAL)
#undef VELKOR_DEFINE_LITERAL

namespace velkor::game_state {
namespace {

static_assert(std::endian::native == std::endian::little, "the snapshot copies values in host byte order");

struct BoundLiteral {
    std::int32_t id;
    const char* text;
};

// The literals in ascending order of their signed ids, the order of binding.
constexpr auto kBoundLiterals = [] {
#define VELKOR_BIND_LITERAL(n, text) BoundLiteral{name_id(text), velkor_literal_##n},
    std::array literals{VELKOR_GAME_LITERALS(VELKOR_BIND_LITERAL)};
#undef VELKOR_BIND_LITERAL
    std::sort(literals.begin(), literals.end(),
              [](const BoundLiteral& a, const BoundLiteral& b) { return a.id < b.id; });
    return literals;
}();

constexpr bool literal_ids_distinct() {
    for (std::size_t i = 1; i < kBoundLiterals.size(); ++i) {
        if (kBoundLiterals[i - 1].id == kBoundLiterals[i].id) return false;
    }
    return true;
}
static_assert(literal_ids_distinct(), "two game literals share an id");

void register_array(const StateGlobal& g) {
    switch (g.kind) {
        case ElementKind::I32:
            velkor_jit_register_global_i32_array(g.id(), g.field_id(), g.storage.i32, g.capacity);
            break;
        case ElementKind::F32:
            velkor_jit_register_global_f32_array(g.id(), g.field_id(), g.storage.f32, g.capacity);
            break;
        case ElementKind::U8:
            velkor_jit_register_global_u8_array(g.id(), g.field_id(), g.storage.u8, g.capacity);
            break;
    }
}

void register_scalar(const StateGlobal& g) {
    if (g.kind == ElementKind::F32) {
        velkor_jit_register_global_f32_ptr(g.id(), g.storage.f32);
    } else {
        velkor_jit_register_global_i32_ptr(g.id(), g.storage.i32);
    }
}

// The i32 or f32 storage of a four-byte field, as bytes.
std::uint8_t* value_bytes(const SnapshotField& f) {
    return f.storage.i32 != nullptr ? reinterpret_cast<std::uint8_t*>(f.storage.i32)
                                    : reinterpret_cast<std::uint8_t*>(f.storage.f32);
}

}  // namespace
}  // namespace velkor::game_state

using namespace velkor::game_state;

extern "C" {

VELKOR_EXPORT void velkor_aot_bind_runtime_globals(void) {
    for (const auto& g : kArrayBindingOrder) register_array(g);
    for (const auto& g : kScalarBindingOrder) register_scalar(g);
    velkor_jit_clear_string_literal_table();
    for (const auto& literal : kBoundLiterals) velkor_jit_upsert_string_literal(literal.id, literal.text);
}

VELKOR_EXPORT int32_t velkor_replay_state_snapshot_size(void) { return REPLAY_SNAPSHOT_SIZE; }

VELKOR_EXPORT int32_t velkor_replay_state_snapshot_write(uint8_t* destination, int32_t capacity) {
    if (destination == nullptr || capacity < REPLAY_SNAPSHOT_SIZE) return -REPLAY_SNAPSHOT_SIZE;
    for (const auto& f : kSnapshotLayout) {
        std::uint8_t* out = destination + f.offset;
        if (f.reserved()) {
            std::memset(out, 0, f.size());
        } else if (f.flag) {
            for (std::int32_t i = 0; i < f.count; ++i) out[i] = f.storage.i32[i] != 0 ? 1 : 0;
        } else {
            std::memcpy(out, value_bytes(f), f.size());
        }
    }
    return REPLAY_SNAPSHOT_SIZE;
}

VELKOR_EXPORT int32_t velkor_replay_state_snapshot_restore(const uint8_t* source, int32_t length) {
    if (source == nullptr || length != REPLAY_SNAPSHOT_SIZE) return -REPLAY_SNAPSHOT_SIZE;
    for (const auto& f : kSnapshotLayout) {
        const std::uint8_t* in = source + f.offset;
        if (f.reserved()) continue;
        if (f.flag) {
            for (std::int32_t i = 0; i < f.count; ++i) f.storage.i32[i] = in[i] != 0 ? 1 : 0;
        } else {
            std::memcpy(value_bytes(f), in, f.size());
        }
    }
    return REPLAY_SNAPSHOT_SIZE;
}

}  // extern "C"
