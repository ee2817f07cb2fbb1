// The game's generated bridge: binds every global and refills the literal table.
#include "game/engine_bundle_runtime_bridge.hpp"

#include "game/game_literals.hpp"
#include "velkor/guest_storage.h"

namespace velkor::game_state {
namespace {

// Registers one array global under its id and field id, choosing the registration function by
// element kind and passing its storage and capacity.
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

// F32 scalars are registered as float pointers; every other kind is registered as an i32 pointer.
void register_scalar(const StateGlobal& g) {
    if (g.kind == ElementKind::F32) {
        velkor_jit_register_global_f32_ptr(g.id(), g.storage.f32);
    } else {
        velkor_jit_register_global_i32_ptr(g.id(), g.storage.i32);
    }
}

}  // namespace
}  // namespace velkor::game_state

using namespace velkor::game_state;

// Binds the arrays first, then the scalars. The literal table is cleared before it is refilled, so
// a repeated call leaves only this game's literals and no older entries.
extern "C" VELKOR_EXPORT void velkor_aot_bind_runtime_globals(void) {
    for (const auto& g : kArrayBindingOrder) register_array(g);
    for (const auto& g : kScalarBindingOrder) register_scalar(g);
    velkor_jit_clear_string_literal_table();
    for (const auto& literal : game_literals()) velkor_jit_upsert_string_literal(literal.id, literal.text);
}
