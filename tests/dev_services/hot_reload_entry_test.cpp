// Host-entry record, trampolines and the code-swap hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/runtime_bridge/external_url.hpp"
#include "support/own_process.hpp"
#include "velkor/external_url.h"
#include "velkor/guest_storage.h"
#include "velkor/hot_reload.h"
#include "velkor/hot_reload.hpp"

namespace velkor {
namespace {

// What the targets below were called with, in order.
std::string calls;

// Each target appends its own name to calls and returns a distinct number, so a test can check
// both which targets a trampoline reached and in what order.
std::int32_t main_7() { calls += "main "; return 7; }
std::int32_t tick_8() { calls += "tick "; return 8; }
std::int32_t render_9() { calls += "render "; return 9; }
void begin_hook() { calls += "begin "; }
// The end-of-render hook is given the render target's result; adding 100 shows in the trampoline's
// return value, so render's 9 comes back as 109 in the wrapped cases below.
std::int32_t end_plus_100(std::int32_t frame) {
    calls += "end(" + std::to_string(frame) + ") ";
    return frame + 100;
}

// Builds a record with all three required entry points and the given revision; the hooks, render
// mode and wrapped flag keep their default values.
JitHostEntryTargets targets(std::uint64_t revision) {
    JitHostEntryTargets t;
    t.revision = revision;
    t.main_entry = &main_7;
    t.tick_entry = &tick_8;
    t.render_entry = &render_9;
    return t;
}

// value() throws when no record is installed, so this is only called after a publication or a
// session start.
std::uint64_t active_revision() { return jit_host_entry_targets().value().revision; }

// The module keeps the active record for the life of the process. A test
// starts with none, as a new process has it, or else with a new session at
// revision 0: either way, any revision from 1 on is accepted.
class HostEntryRecord : public ::testing::Test {
protected:
    // Resets the call log and, when a record is already installed, starts a new session at
    // revision 0, so every test can publish from revision 1 upward without being refused as stale.
    void SetUp() override {
        calls.clear();
        if (jit_host_entry_targets()) {
            // Revision 0 is the lowest possible active revision, and publication needs a strictly
            // higher one, so any later revision from 1 on succeeds.
            ASSERT_TRUE(begin_jit_host_entry_session(targets(0)).ok());
        }
    }
};

using HostEntry = HostEntryRecord;
using CodeSwapHook = HostEntryRecord;

// No record can be taken back once installed.
TEST_F(HostEntry, BeforeAnyRecordTrampolinesReturnMinusOneAndCallNothing) {
    // Runs in a process of its own so that no record installed by an earlier test is visible; with
    // no record, each returning trampoline yields -1, the code-swap trampoline does nothing, and
    // link opening stays unsuppressed.
    test_support::in_own_process([] {
        EXPECT_FALSE(jit_host_entry_targets().has_value());
        EXPECT_EQ(velkor_jit_host_main_trampoline(), -1);
        EXPECT_EQ(velkor_jit_host_tick_trampoline(), -1);
        EXPECT_EQ(velkor_jit_host_render_trampoline(), -1);
        velkor_jit_host_on_code_swap_trampoline();
        EXPECT_EQ(calls, "");
        EXPECT_FALSE(external_url_suppressed());
    });
}

// Revision 3 is above the 0 set up in SetUp, so publication succeeds and each trampoline then
// calls its target once.
TEST_F(HostEntry, TrampolinesForwardToThePublishedTargets) {
    ASSERT_TRUE(publish_jit_host_entry_targets(targets(3)).ok());
    EXPECT_EQ(velkor_jit_host_main_trampoline(), 7);
    EXPECT_EQ(velkor_jit_host_tick_trampoline(), 8);
    EXPECT_EQ(velkor_jit_host_render_trampoline(), 9);
    EXPECT_EQ(calls, "main tick render ");
    const auto active = jit_host_entry_targets();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->revision, 3u);
    EXPECT_EQ(active->tick_entry, &tick_8);
}

// An equal revision is refused as well as a lower one: 5 after 5 fails, 6 after 5 succeeds, then 4
// after 6 fails and 6 stays active.
TEST_F(HostEntry, RevisionsOnlyGoUpWithinASession) {
    ASSERT_TRUE(publish_jit_host_entry_targets(targets(5)).ok());
    auto stale = publish_jit_host_entry_targets(targets(5));
    EXPECT_EQ(stale.error(), "stale JIT host-entry revision 5 cannot replace active revision 5");
    EXPECT_TRUE(publish_jit_host_entry_targets(targets(6)).ok());
    EXPECT_EQ(publish_jit_host_entry_targets(targets(4)).error(),
              "stale JIT host-entry revision 4 cannot replace active revision 6");
    EXPECT_EQ(active_revision(), 6u);
    // A new session may start lower; publication then continues from there.
    ASSERT_TRUE(begin_jit_host_entry_session(targets(1)).ok());
    EXPECT_EQ(active_revision(), 1u);
    EXPECT_TRUE(publish_jit_host_entry_targets(targets(2)).ok());
    EXPECT_EQ(active_revision(), 2u);
}

// Each required entry point is cleared in turn; validation, session start and publication all
// refuse the record with the same message, and none of them touches the active revision 10 or its
// tick target.
TEST_F(HostEntry, ARecordWithoutAnEntryPointIsRefusedByAllThreeOperations) {
    const std::string missing = "JIT host-entry publication requires non-zero main, tick, and render targets";
    ASSERT_TRUE(begin_jit_host_entry_session(targets(10)).ok());
    for (int which = 0; which < 3; ++which) {
        auto bad = targets(20);
        if (which == 0) bad.main_entry = nullptr;
        if (which == 1) bad.tick_entry = nullptr;
        if (which == 2) bad.render_entry = nullptr;
        EXPECT_EQ(validate_jit_host_entry_targets(bad).error(), missing);
        EXPECT_EQ(begin_jit_host_entry_session(bad).error(), missing);
        EXPECT_EQ(publish_jit_host_entry_targets(bad).error(), missing);
    }
    EXPECT_EQ(active_revision(), 10u);
    EXPECT_EQ(velkor_jit_host_tick_trampoline(), 8);
    // Hooks are optional.
    EXPECT_TRUE(validate_jit_host_entry_targets(targets(0)).ok());
}

// Each case publishes a record with a given render mode, wrapped flag and set of hooks, then
// checks the render trampoline's result and call log; a result is only returned when the mode and
// the wrapped flag agree and a wrapped render has an end hook.
TEST_F(HostEntry, RenderTrampolineModes) {
    struct Case {
        const char* name;
        JitHostRenderMode mode;
        bool wrapped;
        bool has_begin, has_end;
        std::int32_t result;
        const char* calls;
    };
    // Without an end hook, the wrapped case still calls begin and render before it returns -1, as
    // its expected call log shows.
    const Case cases[] = {
        {"direct", JitHostRenderMode::Direct, false, true, true, 9, "render "},
        {"direct but marked wrapped", JitHostRenderMode::Direct, true, true, true, -1, ""},
        {"wrapped, all hooks", JitHostRenderMode::Wrapped, true, true, true, 109, "begin render end(9) "},
        {"wrapped, no begin", JitHostRenderMode::Wrapped, true, false, true, 109, "render end(9) "},
        {"wrapped, no end", JitHostRenderMode::Wrapped, true, true, false, -1, "begin render "},
        {"wrapped but not marked", JitHostRenderMode::Wrapped, false, true, true, -1, ""},
        {"unknown mode", static_cast<JitHostRenderMode>(2), true, true, true, -1, ""},
    };
    // The revision rises with every case, starting from 101, so each publication is newer than the
    // one before it and is never refused as stale.
    std::uint64_t revision = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = targets(++revision);
        t.render_mode = c.mode;
        t.render_wrapped = c.wrapped;
        t.begin_render = c.has_begin ? &begin_hook : nullptr;
        t.end_render = c.has_end ? &end_plus_100 : nullptr;
        ASSERT_TRUE(publish_jit_host_entry_targets(t).ok());
        // The log is cleared after publishing, so only the calls made by the trampoline itself are
        // compared.
        calls.clear();
        EXPECT_EQ(velkor_jit_host_render_trampoline(), c.result);
        EXPECT_EQ(calls, c.calls);
    }
}

// Atomics, because the hook may run on a thread other than the test's; suppressed_during_hook
// records whether link opening was suppressed while the hook ran.
std::atomic<int> code_swap_calls{0};
std::atomic<bool> suppressed_during_hook{false};
void counting_hook() {
    ++code_swap_calls;
    suppressed_during_hook = external_url_suppressed();
}

// The hook runs only when a target is set and the enabled flag is true; each republication needs a
// higher revision, which is why the revision goes 1, 2 and then 3.
TEST_F(HostEntry, CodeSwapTrampolineCallsAnEnabledHookWithLinksSuppressed) {
    code_swap_calls = 0;
    suppressed_during_hook = false;
    auto t = targets(1);
    t.on_code_swap = &counting_hook;
    ASSERT_TRUE(publish_jit_host_entry_targets(t).ok());
    velkor_jit_host_on_code_swap_trampoline();  // not enabled
    EXPECT_EQ(code_swap_calls, 0);
    t.code_swap_hook_enabled = true;
    t.revision = 2;
    ASSERT_TRUE(publish_jit_host_entry_targets(t).ok());
    velkor_jit_host_on_code_swap_trampoline();
    EXPECT_EQ(code_swap_calls, 1);
    EXPECT_TRUE(suppressed_during_hook);
    EXPECT_FALSE(external_url_suppressed());
    // It opens no guest execution window of its own.
    EXPECT_TRUE(acquire_rebind_guard().ok());
    // The enabled flag stays true but no target is set, so the trampoline calls nothing and the
    // count stays at 1.
    t.on_code_swap = nullptr;
    t.revision = 3;
    ASSERT_TRUE(publish_jit_host_entry_targets(t).ok());
    velkor_jit_host_on_code_swap_trampoline();
    EXPECT_EQ(code_swap_calls, 1);
}

// ---------------------------------------------------------------------------
// invoke_code_swap_hook

void rejecting_hook() { velkor_jit_reject_code_swap(); }
// Does nothing, so any error from invoke_code_swap_hook with it can only come from state left over
// from an earlier call.
void quiet_hook() {}

// A rejection made inside a hook is reported by that call only, since the next call with a quiet
// hook succeeds.
TEST_F(CodeSwapHook, ARejectionIsReportedOnceAndDoesNotOutliveTheNextCall) {
    EXPECT_EQ(invoke_code_swap_hook(&rejecting_hook).error(), "hook requested rejection");
    EXPECT_TRUE(invoke_code_swap_hook(&quiet_hook).ok());
    // A rejection made outside any hook is dropped by the next call.
    velkor_jit_reject_code_swap();
    EXPECT_TRUE(invoke_code_swap_hook(&quiet_hook).ok());
}

// A rejection is left pending before the null call; the null call fails with its own message, and
// the following quiet call still succeeds.
TEST_F(CodeSwapHook, ANullHookRunsNothing) {
    velkor_jit_reject_code_swap();
    EXPECT_EQ(invoke_code_swap_hook(nullptr).error(), "cannot invoke null function pointer");
    EXPECT_TRUE(invoke_code_swap_hook(&quiet_hook).ok());
}

// A rejection made on another thread has no effect on this thread's call, while a hook that
// rejects on its own thread is reported on that thread.
TEST_F(CodeSwapHook, ARejectionCountsOnlyOnItsOwnThread) {
    std::thread([] { velkor_jit_reject_code_swap(); }).join();
    EXPECT_TRUE(invoke_code_swap_hook(&quiet_hook).ok());
    std::thread([] {
        EXPECT_EQ(invoke_code_swap_hook(&rejecting_hook).error(), "hook requested rejection");
    }).join();
}

// Counts each time the host opener is reached and reports success with 1, the value the test
// expects from an open made outside a hook.
std::atomic<int> opened{0};
std::int32_t counting_opener(const std::uint8_t*, std::size_t) {
    ++opened;
    return 1;
}
// The literal id under which the link text is stored; both the test and the hook open the link by
// this id.
constexpr std::int32_t kLinkLiteral = 0x7e01;
// Neither the open outside the hook (1) nor the suppressed open (0) returns -5, so a value still
// at -5 would show that the hook never ran.
std::atomic<std::int32_t> link_result{-5};
void link_opening_hook() { link_result = velkor_jit_open_external_url(kLinkLiteral); }

// Inside the hook the open returns 0 and never reaches the opener, so opened stays at the 1 left
// by the open made outside the hook.
TEST_F(CodeSwapHook, AHookCannotOpenALinkAndTheFlagIsRestoredAfterwards) {
    opened = 0;
    link_result = -5;
    upsert_jit_string_literal(kLinkLiteral, "https://example.org/parents");
    set_external_url_host(&counting_opener);
    ASSERT_EQ(velkor_jit_open_external_url(kLinkLiteral), 1);  // works outside the hook
    EXPECT_TRUE(invoke_code_swap_hook(&link_opening_hook).ok());
    EXPECT_EQ(link_result, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(external_url_suppressed());
    {
        // An outer suppression stays in force after the hook.
        ExternalUrlSuppression outer;
        // The suppression that the hook call sets up ends when the call returns, but it must not
        // clear the suppression held by outer.
        EXPECT_TRUE(invoke_code_swap_hook(&quiet_hook).ok());
        EXPECT_TRUE(external_url_suppressed());
    }
    EXPECT_FALSE(external_url_suppressed());
    // The opener is removed so that no later test reaches counting_opener.
    set_external_url_host(nullptr);
}

// Filled in by the hook itself: the number of guest calls running while it runs, and whether a
// rebind guard was refused at that point.
std::atomic<std::uintptr_t> count_inside_hook{0};
std::atomic<bool> guard_refused_inside_hook{false};
void published_rejecting_hook() {
    count_inside_hook = guest_execution_count.load();
    guard_refused_inside_hook = acquire_rebind_guard().error() == kRebindRefused;
    velkor_jit_reject_code_swap();
}

// The trampoline is passed as the hook, so the published hook runs inside one guest execution
// window: the count is 1 inside and the rebind guard is refused there; the rejection comes back as
// the invoke's error, and afterwards the count is 0 again.
TEST_F(CodeSwapHook, TheTrampolineAsHookRunsThePublishedHookInAGuestCall) {
    count_inside_hook = 0;
    guard_refused_inside_hook = false;
    auto t = targets(1);
    t.code_swap_hook_enabled = true;
    t.on_code_swap = &published_rejecting_hook;
    ASSERT_TRUE(publish_jit_host_entry_targets(t).ok());
    EXPECT_EQ(invoke_code_swap_hook(&velkor_jit_host_on_code_swap_trampoline).error(), "hook requested rejection");
    EXPECT_EQ(count_inside_hook, 1u);
    EXPECT_TRUE(guard_refused_inside_hook);
    EXPECT_EQ(guest_execution_count.load(), 0u);
}

void throwing_hook() { throw std::runtime_error("guest failure"); }

// The exception is turned into an error; the execution count, the link suppression and the rebind
// guard are all back to their state outside a call, and the next invoke still succeeds.
TEST_F(CodeSwapHook, AHookThatThrowsIsReportedAndTheExecutionWindowCloses) {
    EXPECT_EQ(invoke_code_swap_hook(&throwing_hook).error(), "code-swap hook ended with an exception");
    EXPECT_EQ(guest_execution_count.load(), 0u);
    EXPECT_FALSE(external_url_suppressed());
    EXPECT_TRUE(acquire_rebind_guard().ok());
    EXPECT_TRUE(invoke_code_swap_hook(&quiet_hook).ok());
}

// ---------------------------------------------------------------------------
// Publication while trampolines run

std::int32_t main_a() { return 1; }
// A record holds either main_a with tick_a or main_b with tick_b, so a caller that sees a mixed
// pair has read parts of two different records.
std::int32_t tick_a() { return 1; }
std::int32_t main_b() { return 2; }
std::int32_t tick_b() { return 2; }

// Four publishers race to publish while two threads keep calling the main trampoline; the highest
// revision offered must end up active, and every read must see one whole record.
TEST_F(HostEntry, ConcurrentPublicationsKeepTheHighestRevision) {
    auto first = targets(0);
    first.main_entry = &main_a;
    first.tick_entry = &tick_a;
    ASSERT_TRUE(begin_jit_host_entry_session(first).ok());
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    std::atomic<int> bad{0};
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back([&] {
            while (!stop) {
                const std::int32_t m = velkor_jit_host_main_trampoline();
                if (m != 1 && m != 2) ++bad;
                const auto active = jit_host_entry_targets();
                // Records always pair main_a with tick_a, so having one of the two without the
                // other means a torn read.
                if (active && (active->main_entry == &main_a) != (active->tick_entry == &tick_a)) ++bad;
            }
        });
    }
    std::vector<std::thread> publishers;
    for (int p = 0; p < 4; ++p) {
        publishers.emplace_back([p] {
            for (std::uint64_t r = 1; r <= 500; ++r) {
                // Revision r*4+p: for r = 1 the four publishers offer 4 to 7, so no two of them
                // ever offer the same revision, and the largest is 500*4+3 = 2003 from publisher
                // 3.
                JitHostEntryTargets t = targets(r * 4 + static_cast<std::uint64_t>(p));
                t.main_entry = p % 2 == 0 ? &main_a : &main_b;
                t.tick_entry = p % 2 == 0 ? &tick_a : &tick_b;
                (void)publish_jit_host_entry_targets(t);
            }
        });
    }
    // The callers stop only after every publisher has finished, so the trampolines run during
    // every publication.
    for (auto& t : publishers) t.join();
    stop = true;
    for (auto& t : callers) t.join();
    EXPECT_EQ(bad, 0);
    // Stale publications are refused and 2003 is the highest revision offered, so it must be the
    // one left active no matter how the threads interleave.
    EXPECT_EQ(active_revision(), 500u * 4 + 3);
}

}  // namespace
}  // namespace velkor
