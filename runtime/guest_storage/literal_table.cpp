// The string literal table: upserts, per-thread staging with collision detection, replace and clear.
#include "runtime/guest_storage/literal_table.hpp"

#include <cstring>

#include "runtime/common/c_boundary.hpp"
#include "runtime/common/fatal.hpp"
#include "runtime/common/utf8.hpp"
#include "velkor/guest_storage.h"

namespace velkor {

// Allocated on first use and never deleted here, so the table is not destroyed at exit along with
// other statics.
LockedTable<JitStringLiteralMap>& jit_string_literal_table() {
    static auto* table = new LockedTable<JitStringLiteralMap>();
    return *table;
}

namespace {

// The per-thread staging slot. The flag outlives the slot's destructor, so a
// use during thread teardown is caught instead of touching a dead object.
struct StageSlot {
    std::optional<JitStringLiteralStage> stage;
    ~StageSlot();
};

// A plain bool has no destructor, so it can still be read after stage_slot's destructor has set
// it.
thread_local bool stage_slot_torn_down = false;
thread_local StageSlot stage_slot;

StageSlot::~StageSlot() { stage_slot_torn_down = true; }

// Returns this thread's staging slot; any call after the slot's destructor has run ends the
// process instead.
std::optional<JitStringLiteralStage>& staging() {
    if (stage_slot_torn_down) fatal("JIT string literal staging used during thread teardown");
    return stage_slot.stage;
}

std::string collision_message(std::int32_t id, std::string_view staged, std::string_view incoming) {
    std::string message = "JIT string literal hash collision for id ";
    message += std::to_string(id);
    message += ": '";
    message += staged;
    message += "' vs '";
    message += incoming;
    message += "'";
    return message;
}

}  // namespace

// Without staging, the text goes straight into the shared table and replaces any earlier text for
// the id. With staging, the first text for an id is kept, and an identical text later is ignored.
void upsert_jit_string_literal(std::int32_t id, std::string_view text) {
    auto& stage = staging();
    if (!stage) {
        auto table = jit_string_literal_table().lock(kLiteralTablePoison);
        (*table)[id].assign(text);
        return;
    }
    auto it = stage->literals.find(id);
    if (it == stage->literals.end()) {
        stage->literals.emplace(id, std::string(text));
        return;
    }
    // Only the first collision is recorded: staging id 7 as "a", then "b", then "c" keeps the
    // message for "a" vs "b" and drops the third text.
    if (stage->first_error || it->second == text) return;
    stage->first_error = collision_message(id, it->second, text);
}

// Copies the text while the lock is held, so the caller keeps no reference into the table.
std::optional<std::string> jit_string_literal_value(std::int32_t id) {
    auto table = jit_string_literal_table().lock(kLiteralTablePoison);
    auto it = table->find(id);
    if (it == table->end()) return std::nullopt;
    return it->second;
}

void clear_jit_string_literal_table() {
    auto table = jit_string_literal_table().lock(kLiteralTablePoison);
    table->clear();
}

// Staging does not nest: a second begin on the same thread fails and leaves the active stage as it
// was.
Result<void> begin_jit_string_literal_staging() {
    auto& stage = staging();
    if (stage) return Err("JIT string literal staging is already active on this thread");
    stage.emplace();
    return Ok();
}

// Moving out of the optional leaves it engaged with a moved-from stage, so it is reset. Because of
// that, staging ends even when a collision is reported, and a later begin succeeds.
Result<JitStringLiteralMap> finish_jit_string_literal_staging() {
    auto& slot = staging();
    std::optional<JitStringLiteralStage> stage = std::move(slot);
    slot.reset();
    if (!stage) return Err("JIT string literal staging is not active");
    if (stage->first_error) return Err(std::move(*stage->first_error));
    return std::move(stage->literals);
}

// Clearing and refilling happen under one hold of the lock, so a reader sees the old table or the
// new one, never a partly filled one.
void replace_jit_string_literal_table(const JitStringLiteralMap& literals) {
    auto table = jit_string_literal_table().lock(kLiteralTablePoison);
    table->clear();  // keeps the bucket array
    table->reserve(literals.size());
    for (const auto& [id, text] : literals) table->emplace(id, text);
}

}  // namespace velkor

extern "C" {

// A null pointer or text that is not valid UTF-8 is dropped without any report. The text ends at
// its first NUL byte.
void velkor_jit_upsert_string_literal(std::int32_t id, const char* text) {
    if (text == nullptr) return;
    std::string_view bytes(text, std::strlen(text));
    if (!velkor::is_valid_utf8(bytes)) return;
    velkor::c_boundary("out of memory: could not allocate a string literal",
                       [&] { velkor::upsert_jit_string_literal(id, bytes); });
}

// Clearing allocates nothing.

void velkor_jit_clear_string_literal_table(void) { velkor::clear_jit_string_literal_table(); }

}  // extern "C"
