// The host-entry record: validated, revisioned publication and the four
// trampolines that lead to the active record's targets. No trampoline path
// allocates or locks.
#include <atomic>
#include <string>

#include "runtime/runtime_bridge/external_url.hpp"
#include "velkor/hot_reload.h"
#include "velkor/hot_reload.hpp"

namespace velkor {
namespace {

constexpr const char* kMissingEntryTargets =
    "JIT host-entry publication requires non-zero main, tick, and render targets";

// One installed copy. Superseded copies are never freed, so a trampoline that
// loaded one may use it for the rest of its call; each links to the copy it
// replaced, which keeps every copy reachable for the life of the process.
struct InstalledTargets {
    JitHostEntryTargets targets;
    const InstalledTargets* previous;
};

std::atomic<const InstalledTargets*> JIT_HOST_ENTRY_TARGETS{nullptr};

const JitHostEntryTargets* active_targets() {
    const InstalledTargets* installed = JIT_HOST_ENTRY_TARGETS.load(std::memory_order_acquire);
    return installed == nullptr ? nullptr : &installed->targets;
}

std::string stale_revision(std::uint64_t revision, std::uint64_t active) {
    return "stale JIT host-entry revision " + std::to_string(revision) + " cannot replace active revision " +
           std::to_string(active);
}

// Installs a copy with one store. With check_revision the revision must be
// above the active one; the test is repeated when another publication got in
// between, so a lower revision never replaces a higher one.
Result<void> install(const JitHostEntryTargets& targets, bool check_revision) {
    if (auto valid = validate_jit_host_entry_targets(targets); !valid) return valid;
    auto* copy = new InstalledTargets{targets, nullptr};
    const InstalledTargets* current = JIT_HOST_ENTRY_TARGETS.load(std::memory_order_acquire);
    do {
        if (check_revision && current != nullptr && targets.revision <= current->targets.revision) {
            delete copy;
            return Err(stale_revision(targets.revision, current->targets.revision));
        }
        copy->previous = current;
    } while (!JIT_HOST_ENTRY_TARGETS.compare_exchange_weak(current, copy, std::memory_order_acq_rel,
                                                           std::memory_order_acquire));
    return Ok();
}

}  // namespace

Result<void> validate_jit_host_entry_targets(const JitHostEntryTargets& targets) {
    if (targets.main_entry == nullptr || targets.tick_entry == nullptr || targets.render_entry == nullptr) {
        return Err(kMissingEntryTargets);
    }
    return Ok();
}

Result<void> begin_jit_host_entry_session(const JitHostEntryTargets& targets) {
    return install(targets, false);
}

Result<void> publish_jit_host_entry_targets(const JitHostEntryTargets& targets) {
    return install(targets, true);
}

std::optional<JitHostEntryTargets> jit_host_entry_targets() {
    const JitHostEntryTargets* targets = active_targets();
    if (targets == nullptr) return std::nullopt;
    return *targets;
}

}  // namespace velkor

using velkor::active_targets;
using velkor::JitHostEntryTargets;
using velkor::JitHostRenderMode;

extern "C" {

std::int32_t velkor_jit_host_main_trampoline(void) {
    const JitHostEntryTargets* t = active_targets();
    if (t == nullptr || t->main_entry == nullptr) return -1;
    return t->main_entry();
}

std::int32_t velkor_jit_host_tick_trampoline(void) {
    const JitHostEntryTargets* t = active_targets();
    if (t == nullptr || t->tick_entry == nullptr) return -1;
    return t->tick_entry();
}

std::int32_t velkor_jit_host_render_trampoline(void) {
    const JitHostEntryTargets* t = active_targets();
    if (t == nullptr) return -1;
    if (t->render_mode == JitHostRenderMode::Direct) {
        if (t->render_wrapped || t->render_entry == nullptr) return -1;
        return t->render_entry();
    }
    if (t->render_mode != JitHostRenderMode::Wrapped || !t->render_wrapped) return -1;
    if (t->begin_render != nullptr) t->begin_render();
    const std::int32_t frame = t->render_entry != nullptr ? t->render_entry() : -1;
    if (t->end_render == nullptr) return -1;
    return t->end_render(frame);
}

void velkor_jit_host_on_code_swap_trampoline(void) {
    velkor::ExternalUrlSuppression suppress;
    const JitHostEntryTargets* t = active_targets();
    if (t != nullptr && t->code_swap_hook_enabled && t->on_code_swap != nullptr) t->on_code_swap();
}

}  // extern "C"
