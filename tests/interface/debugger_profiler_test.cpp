// A development host drives the debugger and the profiler of the loaded module
// through the public headers only: the exported switch, the controller it locks
// to attach, stops, and profiler samples.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "interface/module_fixture.hpp"
#include "velkor/debugger.h"
#include "velkor/debugger.hpp"
#include "velkor/profiler.h"
#include "velkor/profiler.hpp"

namespace {

using velkor::JitDebugController;
using velkor::JitDebugStop;

// Kept loaded for the rest of the process, as a development host keeps it: a
// guest may still be inside a hook when a test ends.
const LoadedModule& module() {
    static const auto* loaded = new LoadedModule();
    return *loaded;
}

// Each entry point is looked up by name in the loaded module. The C++ functions use their mangled
// names and the hooks use their C names. Each pointer's type comes from decltype of its own
// member. A missing export is caught by the HasFailure check that the test makes right after
// construction.
struct DebuggerApi {
    explicit DebuggerApi(const LoadedModule& m)
        : enabled(m.get<std::atomic<bool>*>("JIT_DEBUG_ENABLED")),
          controller(m.get<decltype(controller)>("_ZN6velkor20jit_debug_controllerEv")),
          lock(m.get<decltype(lock)>("_ZN6velkor18JitDebugController4lockEv")),
          unlock(m.get<decltype(unlock)>("_ZN6velkor18JitDebugController6unlockEv")),
          pause(m.get<decltype(pause)>("_ZN6velkor18pause_jit_debuggerEv")),
          resume(m.get<decltype(resume)>("_ZN6velkor19resume_jit_debuggerENS_15JitDebugRunModeE")),
          disable(m.get<decltype(disable)>("_ZN6velkor20disable_jit_debuggerEv")),
          wait(m.get<decltype(wait)>(
              "_ZN6velkor23wait_for_jit_debug_stopEmNSt6chrono8durationIlSt5ratioILl1ELl1000000000EEEE")),
          frame_enter(m.get<decltype(frame_enter)>("velkor_jit_debug_frame_enter")),
          statement(m.get<decltype(statement)>("velkor_jit_debug_statement")) {}

    // The exported switch. It is false at the start, and pause refuses while it is false. disable
    // sets it back to false.
    std::atomic<bool>* enabled;
    JitDebugController& (*controller)();
    // The member functions lock and unlock are called through plain function pointers, with the
    // controller passed as their first argument.
    void (*lock)(JitDebugController*);
    void (*unlock)(JitDebugController*);
    velkor::Result<void> (*pause)();
    velkor::Result<void> (*resume)(velkor::JitDebugRunMode);
    void (*disable)();
    // The first argument is a stop sequence. The test passes 0 to get the first stop, then passes
    // that stop's sequence to get the next one. An empty result means no stop came within the
    // timeout, and the test fails.
    std::optional<JitDebugStop> (*wait)(std::uint64_t, std::chrono::nanoseconds);
    decltype(&velkor_jit_debug_frame_enter) frame_enter;
    decltype(&velkor_jit_debug_statement) statement;
};

TEST(DebuggerInterface, AHostAttachesThroughTheControllerAndStepsAGuest) {
    ASSERT_TRUE(module().loaded());
    const DebuggerApi api(module());
    ASSERT_FALSE(HasFailure()) << "an export is missing";
    // Before the switch is on, pause reports its error instead of succeeding.
    EXPECT_FALSE(api.enabled->load());
    EXPECT_EQ(api.pause().error(), "JIT debugger is not enabled");

    api.enabled->store(true);
    // The state edits are made between lock and unlock. They mark the host as attached and set one
    // breakpoint at function 3, statement 2.
    JitDebugController& controller = api.controller();
    api.lock(&controller);
    controller.state().attached = true;
    controller.state().breakpoints.insert({3, 2});
    api.unlock(&controller);

    // The guest enters frame 3 and runs statements 1, 2 and 3 in order. It stops at statement 2
    // and only goes on when the host resumes or disables the debugger.
    std::thread guest([&api] {
        api.frame_enter(3);
        api.statement(3, 1);
        api.statement(3, 2);
        api.statement(3, 3);
    });
    // Whatever the checks find, the guest is released and joined.
    struct Release {
        const DebuggerApi& api;
        std::thread& guest;
        // Release is declared after guest, so it is destroyed first. This means an early return
        // from a failed ASSERT still disables the debugger and joins the thread before the
        // std::thread destructor runs. That destructor would terminate the process on a thread
        // that can still be joined.
        ~Release() {
            api.disable();
            guest.join();
        }
    } release{api, guest};
    // The first stop is statement 2, not 1, because the breakpoint is at {3, 2}. The one frame it
    // reports is function 3.
    const auto first = api.wait(0, std::chrono::seconds(20));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->statement, 2);
    ASSERT_EQ(first->frames.size(), 1u);
    EXPECT_EQ(first->frames[0].function, 3);
    // StepOver from statement 2 stops again at statement 3 in the same frame.
    ASSERT_TRUE(api.resume(velkor::JitDebugRunMode::StepOver).ok());
    const auto second = api.wait(first->sequence, std::chrono::seconds(20));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->statement, 3);
    // disable runs here and again in Release's destructor, so this test relies on a second call
    // being harmless.
    api.disable();
    EXPECT_FALSE(api.enabled->load());
}

// Resolved the same way as DebuggerApi: by mangled name for the C++ functions and by C name for
// the hooks.
struct ProfilerApi {
    explicit ProfilerApi(const LoadedModule& m)
        : enable(m.get<decltype(enable)>("_ZN6velkor19enable_jit_profilerEv")),
          disable(m.get<decltype(disable)>("_ZN6velkor20disable_jit_profilerEv")),
          snapshot(m.get<decltype(snapshot)>("_ZN6velkor20jit_profile_snapshotEv")),
          frame_enter(m.get<decltype(frame_enter)>("velkor_jit_profile_frame_enter")),
          frame_leave(m.get<decltype(frame_leave)>("velkor_jit_profile_frame_leave")) {}

    void (*enable)();
    void (*disable)();
    std::vector<velkor::JitProfileSample> (*snapshot)();
    decltype(&velkor_jit_profile_frame_enter) frame_enter;
    decltype(&velkor_jit_profile_frame_leave) frame_leave;
};

TEST(ProfilerInterface, AHostEnablesAndReadsSamples) {
    ASSERT_TRUE(module().loaded());
    const ProfilerApi api(module());
    ASSERT_FALSE(HasFailure()) << "an export is missing";
    // Frames before enable must leave no sample, so the snapshot taken right after enable is
    // empty. Frames after disable must add none either. That leaves exactly one sample, with one
    // call of function 8, from the middle pair.
    api.frame_enter(8);
    api.frame_leave(8);
    api.enable();
    EXPECT_TRUE(api.snapshot().empty());
    api.frame_enter(8);
    api.frame_leave(8);
    api.disable();
    api.frame_enter(8);
    api.frame_leave(8);
    const auto samples = api.snapshot();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].root, 2);
    EXPECT_EQ(samples[0].function, 8u);
    EXPECT_EQ(samples[0].calls, 1u);
}

}  // namespace
