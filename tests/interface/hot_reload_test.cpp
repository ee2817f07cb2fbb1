// A development host drives the loaded module through the public hot-reload
// and output-capture headers only: publication, trampolines, the code-swap
// hook, capture, and a snapshot and restore of runtime-owned storage.
#include <gtest/gtest.h>

#include <string>

#include "interface/module_fixture.hpp"
#include "support/own_process.hpp"
#include "velkor/guest_storage.h"
#include "velkor/hot_reload.h"
#include "velkor/hot_reload.hpp"
#include "velkor/output_capture.h"
#include "velkor/output_capture.hpp"

namespace {

struct HotReloadApi {
    explicit HotReloadApi(const LoadedModule& m)
        : publish(m.get<decltype(publish)>("_ZN6velkor30publish_jit_host_entry_targetsERKNS_19JitHostEntryTargetsE")),
          invoke_hook(m.get<decltype(invoke_hook)>("_ZN6velkor21invoke_code_swap_hookEPFvvE")),
          set_capture(m.get<decltype(set_capture)>("_ZN6velkor22set_jit_output_captureEb")),
          drain(m.get<decltype(drain)>("_ZN6velkor16drain_jit_outputB5cxx11Ev")),
          snapshot(m.get<decltype(snapshot)>("_ZN6velkor34snapshot_jit_runtime_state_boundedEm")),
          restore(m.get<decltype(restore)>("_ZN6velkor25restore_jit_runtime_stateERKNS_18JitRuntimeSnapshotE")),
          main_trampoline(m.get<decltype(main_trampoline)>("velkor_jit_host_main_trampoline")),
          render_trampoline(m.get<decltype(render_trampoline)>("velkor_jit_host_render_trampoline")),
          swap_trampoline(m.get<decltype(swap_trampoline)>("velkor_jit_host_on_code_swap_trampoline")),
          reject(m.get<decltype(reject)>("velkor_jit_reject_code_swap")),
          print_i32(m.get<decltype(print_i32)>("velkor_jit_print_i32")),
          f64_store(m.get<decltype(f64_store)>("velkor_jit_global_f64_array_store")),
          f64_load(m.get<decltype(f64_load)>("velkor_jit_global_f64_array_load")),
          f64_ptr(m.get<decltype(f64_ptr)>("velkor_jit_global_f64_array_ptr")) {}

    velkor::Result<void> (*publish)(const velkor::JitHostEntryTargets&);
    velkor::Result<void> (*invoke_hook)(void (*)());
    void (*set_capture)(bool);
    std::string (*drain)();
    velkor::Result<velkor::JitRuntimeSnapshot> (*snapshot)(std::size_t);
    void (*restore)(const velkor::JitRuntimeSnapshot&);
    decltype(&velkor_jit_host_main_trampoline) main_trampoline;
    decltype(&velkor_jit_host_render_trampoline) render_trampoline;
    decltype(&velkor_jit_host_on_code_swap_trampoline) swap_trampoline;
    decltype(&velkor_jit_reject_code_swap) reject;
    decltype(&velkor_jit_print_i32) print_i32;
    decltype(&velkor_jit_global_f64_array_store) f64_store;
    decltype(&velkor_jit_global_f64_array_load) f64_load;
    decltype(&velkor_jit_global_f64_array_ptr) f64_ptr;
};

const HotReloadApi* api = nullptr;

std::int32_t guest_main() {
    api->print_i32(-42);
    return 3;
}
std::int32_t guest_render() { return 5; }
std::int32_t end_render(std::int32_t frame) { return frame * 10; }
void guest_rejects_swap() { api->reject(); }

TEST(HotReloadInterface, ADevelopmentHostDrivesTheModuleThroughThePublicHeaders) {
    // Kept loaded for the rest of the process, as a development host keeps it:
    // published records and runtime-owned storage live as long as the module.
    static const auto* module = new LoadedModule();
    ASSERT_TRUE(module->loaded());
    const HotReloadApi loaded(*module);
    ASSERT_FALSE(HasFailure()) << "an export is missing";

    // The first check is that no record is published yet, and a published one
    // stays for the life of the process: the host's calls run in a process of
    // their own.
    test_support::in_own_process([&loaded] {
        api = &loaded;

        EXPECT_EQ(api->main_trampoline(), -1);
        velkor::JitHostEntryTargets targets;
        targets.revision = 1;
        targets.main_entry = &guest_main;
        targets.tick_entry = &guest_main;
        targets.render_entry = &guest_render;
        targets.render_mode = velkor::JitHostRenderMode::Wrapped;
        targets.render_wrapped = true;
        targets.end_render = &end_render;
        targets.code_swap_hook_enabled = true;
        targets.on_code_swap = &guest_rejects_swap;
        ASSERT_TRUE(api->publish(targets).ok());
        EXPECT_EQ(api->publish(targets).error(), "stale JIT host-entry revision 1 cannot replace active revision 1");

        api->set_capture(true);
        EXPECT_EQ(api->main_trampoline(), 3);
        EXPECT_EQ(api->render_trampoline(), 50);
        EXPECT_EQ(api->drain(), "-42");
        api->set_capture(false);
        EXPECT_EQ(api->invoke_hook(api->swap_trampoline).error(), "hook requested rejection");

        // An owned f64 array grown by guest code, snapshotted and put back.
        double* elements = api->f64_ptr(77, 0, 4);
        ASSERT_NE(elements, nullptr);
        api->f64_store(77, 0, 3, 1.5);
        auto snapshot = api->snapshot(1024);
        ASSERT_TRUE(snapshot.ok()) << snapshot.error();
        EXPECT_EQ(snapshot->owned_f64_array_values.at(velkor::JitArrayKey{77, 0}).size(), 4u);
        api->f64_store(77, 0, 3, -1.0);
        api->restore(*snapshot);
        EXPECT_EQ(api->f64_load(77, 0, 3), 1.5);
        EXPECT_EQ(api->f64_ptr(77, 0, 4), elements);
    });
}

}  // namespace
