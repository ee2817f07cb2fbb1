// Clipboard text through the graphics runtime library (the stand-in).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "guest_text.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "stand_in.hpp"
#include "velkor/clocks.h"

namespace {

using Calls = std::vector<std::string>;

// Handle of the guest int32 array that SetUp registers over dest_.
constexpr std::int32_t kDest = 0x4d00;

class Clipboard : public BridgeState {
protected:
    void SetUp() override {
        BridgeState::SetUp();
        setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_.path().c_str(), 1);
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
        velkor_jit_register_global_i32_array(kDest, 0, dest_, 8);
    }
    // Starts the stand-in afresh with this clipboard text, put there without
    // the module's checks (the call is recorded).
    void put_raw(const std::string& text) {
        stand_in_.reset();
        void* lib = dlopen(stand_in_.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr);
        auto save = reinterpret_cast<int (*)(const std::uint8_t*, int)>(dlsym(lib, "velkor_clipboard_save_ascii"));
        save(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
        dlclose(lib);
    }
    std::vector<std::int32_t> dest() const { return {dest_, dest_ + 8}; }

    StandIn stand_in_;
    std::int32_t dest_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Refused before any library load: an unknown handle, a count past the 5-character text, a
// negative count, and a count of 3 that reaches the tab. Only the first count characters are
// checked, so "Hi" with count 2 and the empty prefix with count 0 are both sent.
TEST_F(Clipboard, SaveChecksTheTextBeforeCallingTheLibrary) {
    test_support::in_own_process([&] {
        const auto hello = literal(0x4d01, "Hello");
        const auto bad = literal(0x4d02, "Hi\tthere");
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(0x4dff, 0), 0);  // unknown handle
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(hello, 6), 0);
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(hello, -1), 0);
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(bad, 3), 0);
        EXPECT_FALSE(velkor::graphics_assets_api_load_started());
        EXPECT_EQ(stand_in_.calls(), Calls{});

        EXPECT_EQ(velkor_jit_clipboard_save_ascii(hello, 5), 1);
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(bad, 2), 1);
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(hello, 0), 1);
        stand_in_.set_result("velkor_clipboard_save_ascii", 7);
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(hello, 1), 7);  // passed through unchanged
        EXPECT_EQ(stand_in_.calls(), (Calls{"velkor_clipboard_save_ascii(\"Hello\", 5)",
                                            "velkor_clipboard_save_ascii(\"Hi\", 2)",
                                            "velkor_clipboard_save_ascii(\"\", 0)",
                                            "velkor_clipboard_save_ascii(\"H\", 1)"}));
    });
}

TEST_F(Clipboard, LoadStoresPrintableTextThatFits) {
    test_support::in_own_process([&] {
        put_raw("Hello");
        const std::string saved = "velkor_clipboard_save_ascii(\"Hello\", 5)";
        // Caps of zero or below fail before the library is asked; only the raw save appears in its
        // record.
        EXPECT_EQ(velkor_jit_clipboard_load_ascii(kDest, 0), -1);
        EXPECT_EQ(velkor_jit_clipboard_load_ascii(kDest, -5), -1);
        EXPECT_EQ(stand_in_.calls(), Calls{saved});
        // One character lands per int32 slot, and the return value is the count, 5. Slots past the
        // text keep their -1.
        EXPECT_EQ(velkor_jit_clipboard_load_ascii(kDest, 8), 5);
        EXPECT_EQ(stand_in_.calls(), (Calls{saved, "velkor_clipboard_load_ascii(ptr, 8)"}));
        EXPECT_EQ(dest(), (std::vector<std::int32_t>{'H', 'e', 'l', 'l', 'o', -1, -1, -1}));
        EXPECT_EQ(velkor_jit_collection_i32_load(kDest, 1), 0);  // .length untouched

        EXPECT_EQ(velkor_jit_clipboard_load_ascii(kDest, 3), 3);  // the library writes at most cap bytes
        put_raw("");
        EXPECT_EQ(velkor_jit_clipboard_load_ascii(kDest, 8), 0);
    });
}

// The library's reported count is set apart from the real clipboard text. Each case breaks one
// rule: over cap, negative, a newline, a byte above ASCII, or a count reaching past the text into
// its NUL.
TEST_F(Clipboard, LoadRejectsBadCountsAndUnprintableText) {
    test_support::in_own_process([&] {
        struct Case {
            const char* what;
            std::string clipboard;
            double reported;  // the count the library returns
            std::int32_t cap;
        };
        const Case cases[] = {
            {"more than cap", "abc", 4, 3},
            {"negative", "abc", -1, 8},
            {"newline", "ab\ncd", 5, 8},
            {"high byte", "ab\xc3\xa9", 4, 8},
            {"NUL inside the count", "ab", 3, 8},
        };
        for (const auto& c : cases) {
            put_raw(c.clipboard);
            stand_in_.set_result("velkor_clipboard_load_ascii", c.reported);
            EXPECT_EQ(velkor_jit_clipboard_load_ascii(kDest, c.cap), -1) << c.what;
            // Every refusal leaves the guest array untouched, so the checks run before anything is
            // written to it.
            EXPECT_EQ(dest(), std::vector<std::int32_t>(8, -1)) << c.what;
        }
    });
}

using ClipboardWithoutLibrary = BridgeState;

// Neither path variable is set, so no library can load. Load then reports -1, while save reports
// 0.
TEST_F(ClipboardWithoutLibrary, LoadFailsAndSaveReturnsZero) {
    test_support::in_own_process([&] {
        unsetenv("VELKOR_RUNTIME_LIBRARY_PATH");
        unsetenv("VELKOR_RUNTIME_DLL_PATH");
        const auto hello = literal(0x4d01, "Hello");
        EXPECT_EQ(velkor_jit_clipboard_load_ascii(kDest, 8), -1);
        EXPECT_EQ(velkor_jit_clipboard_save_ascii(hello, 5), 0);
    });
}

}  // namespace
