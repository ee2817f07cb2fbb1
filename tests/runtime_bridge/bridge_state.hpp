// A fixture that starts and ends each test with the bridge as a new process
// has it, through the module's own ways back: no embedded graphics host,
// external address opener or sound host table on this thread or process, the
// wall clock, no hot-render metadata, no guest storage, the preference root
// and lock call of a new process, and the environment as it was before the
// test.
//
// The assets table has no way back: loaded once, or failed once, it stays so.
// A test whose calls reach it runs its body in a process of its own
// (test_support::in_own_process), and the fixture fails a test that loaded
// it here, where every later test would find it loaded.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "recording_host.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/audio.hpp"
#include "runtime/runtime_bridge/clocks.hpp"
#include "runtime/runtime_bridge/external_url.hpp"
#include "runtime/runtime_bridge/guest_graphics.hpp"
#include "runtime/runtime_bridge/hot_render_metadata.hpp"
#include "runtime/runtime_bridge/preferences.hpp"
#include "support/fresh_guest_storage.hpp"
#include "support/own_process.hpp"
#include "support/reset_around.hpp"
#include "support/saved_environment.hpp"

inline void put_back_bridge_state() {
    velkor::set_embedded_graphics_host(EmbeddedGraphicsHost{});
    velkor::set_external_url_host(nullptr);
    velkor::install_audio_host_api(std::nullopt);
    velkor::clear_recording_clock();
    velkor::replace_hot_render_metadata(0, {});
    test_support::clear_guest_storage();
    velkor::set_preference_storage_root(std::nullopt);
    velkor::set_preference_lock_call(nullptr);
    RecordingHost::clear();
    RecordingHost::during_measure() = nullptr;
    RecordingHost::during_release() = nullptr;
}

class BridgeState : public test_support::ResetAround<put_back_bridge_state> {
protected:
    void TearDown() override {
        ResetAround::TearDown();
        EXPECT_FALSE(velkor::graphics_assets_api_load_started())
            << "the test loaded the graphics runtime library into this process, where later tests would find it: "
               "its body belongs in a process of its own";
    }

private:
    test_support::SavedEnvironment environment_;
};
