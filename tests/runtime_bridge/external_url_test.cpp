// Opening outside addresses from guest code: validation, the per-thread opener
// and suppression, and the library when a thread has no opener.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge_state.hpp"
#include "guest_text.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "runtime/runtime_bridge/external_url.hpp"
#include "stand_in.hpp"
#include "velkor/external_url.h"

namespace {

using Calls = std::vector<std::string>;

// Each thread has its own record, so opener calls made on a helper thread never show up in the
// main thread's checks.
thread_local std::vector<std::string> opened;
// Shared by all threads and returned by recording_opener as it is; SetUp puts it back to 1 because
// tests change it.
std::int32_t opener_result = 1;

// Copies exactly len bytes, so the address need not end in NUL, and hands back opener_result so a
// test can see the result passed through.
std::int32_t recording_opener(const std::uint8_t* url, std::size_t len) {
    opened.emplace_back(reinterpret_cast<const char*>(url), len);
    return opener_result;
}

// 28 bytes long, the length the library call is expected to receive.
const std::string kAddress = "https://example.org/play?x=1";

class ExternalUrl : public BridgeState {
protected:
    void SetUp() override {
        BridgeState::SetUp();
        // Points the library lookup at stand_in_ and removes the other path variable, so only this
        // path can be picked up.
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_.path().c_str(), 1);
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
        opened.clear();
        opener_result = 1;
    }
    StandIn stand_in_;
};

TEST_F(ExternalUrl, RejectsWhatCannotBeResolvedOrIsNotAnAddress) {
    velkor::set_external_url_host(&recording_opener);
    const std::string path_2048 = "http://a/" + std::string(2048 - 9, 'p');
    // The same 2049-byte address held as a buffer, to show the length limit applies to buffers as
    // well as to literals.
    const Utf8Buffer long_buffer(0x6b06, path_2048 + "p");
    const Utf8Buffer buffer(0x6b08, kAddress);
    struct Case {
        std::int32_t handle;
        std::int32_t result;
    };
    const Case cases[] = {
        {0x6b00, -1},                                         // unknown handle
        {literal(0x6b01, "ftp://example.org/"), -1},
        {literal(0x6b02, "https://user@example.org/"), -1},
        {literal(0x6b03, "http://a/ b"), -1},
        {literal(0x6b04, ""), -1},
        {literal(0x6b05, path_2048 + "p"), -1},              // 2049 bytes
        {long_buffer.handle, -1},
        {literal(0x6b07, path_2048), 1},                      // exactly 2048 bytes
        {buffer.handle, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(velkor_jit_open_external_url(c.handle), c.result) << c.handle;
    // Only the two accepted addresses reached the opener, in order; every rejected one returned -1
    // without calling it.
    EXPECT_EQ(opened, (std::vector<std::string>{path_2048, kAddress}));
}

TEST_F(ExternalUrl, TheThreadsOpenerIsPreferredAndItsResultPassedThrough) {
    test_support::in_own_process([&] {
        const auto address = literal(0x6b10, kAddress);
        velkor::set_external_url_host(&recording_opener);
        opener_result = 5;
        EXPECT_EQ(velkor_jit_open_external_url(address), 5);
        opener_result = -9;
        EXPECT_EQ(velkor_jit_open_external_url(address), -9);
        EXPECT_EQ(opened, (std::vector<std::string>{kAddress, kAddress}));
        EXPECT_FALSE(velkor::graphics_assets_api_load_started());

        // Another thread has no opener: the library opens there.
        std::int32_t other = 0;
        std::thread([&] { other = velkor_jit_open_external_url(address); }).join();
        EXPECT_EQ(other, 1);
        // The other thread passes the address bytes with their length to the library, and the
        // library's 1 comes back.
        EXPECT_EQ(stand_in_.calls(), Calls{"velkor_open_external_url(\"" + kAddress + "\", 28)"});

        // Clearing the opener sends this thread to the library too; the library's 0 is returned
        // and this thread's opener log stays at two.
        velkor::set_external_url_host(nullptr);
        stand_in_.set_result("velkor_open_external_url", 0);
        EXPECT_EQ(velkor_jit_open_external_url(address), 0);
        EXPECT_EQ(opened.size(), 2u);
    });
}

TEST_F(ExternalUrl, SuppressionOpensNothingAndNests) {
    test_support::in_own_process([&] {
        const auto address = literal(0x6b20, kAddress);
        velkor::set_external_url_host(&recording_opener);
        {
            velkor::ExternalUrlSuppression outer;
            // Suppressed calls return 0 without reaching the opener.
            EXPECT_EQ(velkor_jit_open_external_url(address), 0);
            {
                velkor::ExternalUrlSuppression inner;
                EXPECT_EQ(velkor_jit_open_external_url(address), 0);
            }
            // Leaving the inner guard restores the state it found, so the outer suppression still
            // holds.
            EXPECT_TRUE(velkor::external_url_suppressed());  // the inner guard restored "suppressed"
            // Still 0 after the inner guard. The next call shows that an invalid address is
            // checked first and gives -1 rather than 0.
            EXPECT_EQ(velkor_jit_open_external_url(address), 0);
            // Invalid addresses are still reported as such.
            EXPECT_EQ(velkor_jit_open_external_url(literal(0x6b21, "http://")), -1);

            // Suppression is per thread.
            std::int32_t other = 0;
            std::thread([&] { other = velkor_jit_open_external_url(address); }).join();
            // The helper thread is not suppressed and has no opener, so the library opens the
            // address and returns 1.
            EXPECT_EQ(other, 1);
        }
        // Nothing reached this thread's opener while the outer guard lived.
        EXPECT_TRUE(opened.empty());
        EXPECT_FALSE(velkor::external_url_suppressed());
        EXPECT_EQ(velkor_jit_open_external_url(address), 1);
        EXPECT_EQ(opened, std::vector<std::string>{kAddress});
    });
}

TEST_F(ExternalUrl, SuppressionIsLiftedWhenAnErrorUnwindsThroughTheGuard) {
    // The guard's destructor runs during unwinding, which lifts the suppression.
    try {
        velkor::ExternalUrlSuppression guard;
        throw std::runtime_error("code swap failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(velkor::external_url_suppressed());
}

using ExternalUrlWithoutLibrary = BridgeState;

TEST_F(ExternalUrlWithoutLibrary, NothingOpensWithoutOpenerOrLibrary) {
    test_support::in_own_process([&] {
        // With neither path variable set and no opener installed, the call has nothing to open
        // with and returns 0.
        unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
        EXPECT_EQ(velkor_jit_open_external_url(literal(0x6b30, kAddress)), 0);
    });
}

}  // namespace
