// The grown-ups gate on its own: the hold counter, closing and cancelling,
// the hit rectangles and what its screen draws.
#include <gtest/gtest.h>

#include <vector>

#include "game/assets.hpp"
#include "game/game_codes.hpp"
#include "game/game_record.hpp"
#include "game/parent_gate.hpp"
#include "game_fixture.hpp"

namespace velkor::game {
namespace {

using namespace testing;

// Every Gate test starts on the gate screen, opened for the website reason from help. Every text
// run is loaded, so the handles drawn identify the strings: run i has handle 1000 + i.
class Gate : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        velkor_aot_bind_runtime_globals();
        // Text run i has handle 1000 + i.
        for (int i = 0; i < kTextRunCount; ++i) put_text_run(i, 1000 + i, 20, 40);
        // These globals are reset before the gate opens, so each test starts with no reason, no
        // authorization and no hold progress. The help screen is what the gate is expected to
        // return to.
        g::screen = SCREEN_HELP;
        g::parent_gate_reason = 0;
        g::parent_gate_authorized = 0;
        g::parent_gate_hold_ticks = 0;
        open_parent_gate(GATE_REASON_WEBSITE, SCREEN_HELP);
    }

    // Builds a frame that holds only the gate screen. The later rect, sprite and text counts
    // therefore come from the gate alone, and closing the frame must report 0.
    static void draw() {
        gfx_frame_construction_begin();
        render_parent_gate_screen();
        ASSERT_EQ(gfx_frame_construction_end(0), 0);
    }
    // The text run handles in draw order, so a test pins both which strings appear and the order
    // they are drawn in.
    static std::vector<std::int32_t> text_handles() {
        std::vector<std::int32_t> out;
        for (int t = 0; t < text_run_count(); ++t) out.push_back(text_run_at(t).handle);
        return out;
    }
    // The progress fill's width, 0 when it is not drawn.
    static float fill_width() {
        // The fill is found by its left edge at x 180 and its exact colour, compared as the same
        // float literals. If several rectangles match, the widest counts, and 0 means none
        // matched.
        float width = 0;
        for (const auto& r : rects()) {
            if (r.x == 180 && r.red == 0.8f && r.green == 0.95f && r.blue == 0.4f) width = std::max(width, r.width);
        }
        return width;
    }
};

// Only GATE_REASON_WEBSITE opens the gate. After the cancel puts the screen back on help, reasons
// 0, -1 and 2 leave it there. A return screen of -1, 3 or 6 is replaced by SCREEN_TITLE.
TEST_F(Gate, OpeningTakesOnlyTheWebsiteReason) {
    EXPECT_EQ(g::screen, SCREEN_PARENT_GATE);
    EXPECT_EQ(g::parent_gate_return_screen, SCREEN_HELP);
    cancel_parent_gate();
    for (std::int32_t reason : {0, -1, 2}) {
        open_parent_gate(reason, SCREEN_HELP);
        EXPECT_EQ(g::screen, SCREEN_HELP) << reason;
    }
    for (std::int32_t back : {-1, 3, 6}) {
        open_parent_gate(GATE_REASON_WEBSITE, back);
        EXPECT_EQ(g::parent_gate_return_screen, SCREEN_TITLE) << back;
    }
}

TEST_F(Gate, HoldCountsConsecutiveTicksAndAuthorizesOnce) {
    // kGateHoldTicks - 1 consecutive held ticks (44 here) do not authorize. One released tick
    // drops the counter back to 0, so the hold must be unbroken.
    for (int t = 1; t < kGateHoldTicks; ++t) EXPECT_EQ(update_parent_gate_hold(1), 0);
    EXPECT_EQ(g::parent_gate_hold_ticks, 44);
    EXPECT_EQ(update_parent_gate_hold(0), 0);
    EXPECT_EQ(g::parent_gate_hold_ticks, 0);
    for (int t = 1; t < kGateHoldTicks; ++t) update_parent_gate_hold(1);
    // The tick that reaches kGateHoldTicks returns 1 once. Later held ticks return 0 and leave the
    // counter at kGateHoldTicks instead of counting past it.
    EXPECT_EQ(update_parent_gate_hold(1), 1);
    EXPECT_EQ(update_parent_gate_hold(1), 0) << "authorized only once";
    EXPECT_EQ(g::parent_gate_hold_ticks, kGateHoldTicks);
    update_parent_gate_hold(0);
    EXPECT_EQ(g::parent_gate_authorized, 1) << "the authorization outlives the release";

    // Nothing off the gate screen or with the gate closed.
    g::screen = SCREEN_HELP;
    // Off the gate screen, a held tick neither counts nor authorizes, and it clears the counter.
    EXPECT_EQ(update_parent_gate_hold(1), 0);
    EXPECT_EQ(g::parent_gate_hold_ticks, 0);
}

TEST_F(Gate, PressOnTheAuthorizedButtonClosesForTheWebsite) {
    // A tap pays off only when three things are true: the gate is authorized, the pointer is
    // pressed, and the point lies inside the hold button (150..750 by 900..1140). Without
    // authorization, close_parent_gate refuses and the gate screen stays.
    EXPECT_EQ(parent_gate_button_tap(1, 450, 1000), 0) << "not authorized";
    EXPECT_EQ(close_parent_gate(), 0);
    EXPECT_EQ(g::screen, SCREEN_PARENT_GATE);
    g::parent_gate_authorized = 1;
    EXPECT_EQ(parent_gate_button_tap(0, 450, 1000), 0) << "not pressed";
    EXPECT_EQ(parent_gate_button_tap(1, 450, 1141), 0) << "below the button";
    // (150, 1140) is the hold button's bottom-left corner and still counts as a hit. The tap
    // returns the reason and goes back to help. It clears the reason, the authorization and the
    // return screen, so a second close finds nothing to close.
    EXPECT_EQ(parent_gate_button_tap(1, 150, 1140), GATE_REASON_WEBSITE) << "corner, inclusive";
    EXPECT_EQ(g::screen, SCREEN_HELP);
    EXPECT_EQ(g::parent_gate_reason, 0);
    EXPECT_EQ(g::parent_gate_authorized, 0);
    EXPECT_EQ(g::parent_gate_return_screen, 0);
    EXPECT_EQ(close_parent_gate(), 0) << "already closed";
}

TEST_F(Gate, HitRectanglesHaveInclusiveEdges) {
    struct Case {
        std::int32_t (*hit)(float, float);
        float x, y, w, h;
    };
    // Each case is x, y, width and height. Both corners hit, and 0.01 beyond the left or bottom
    // edge misses. For example, the cancel button covers 250..650 by 1280..1440.
    for (const Case& c : {Case{gate_hold_button_hit, 150, 900, 600, 240}, Case{gate_cancel_hit, 250, 1280, 400, 160},
                          Case{website_button_hit, 150, 1470, 600, 180}}) {
        EXPECT_EQ(c.hit(c.x, c.y), 1);
        EXPECT_EQ(c.hit(c.x + c.w, c.y + c.h), 1);
        EXPECT_EQ(c.hit(c.x - 0.01f, c.y), 0);
        EXPECT_EQ(c.hit(c.x, c.y + c.h + 0.01f), 0);
    }
}

TEST_F(Gate, ScreenBeforeAndAfterAuthorization) {
    draw();
    // Dim layer, card shadow and body (21 each), hold button (63), track (21),
    // CANCEL button (63); no fill at 0 ticks.
    EXPECT_EQ(rect_count(), 1 + 21 + 21 + 63 + 21 + 63);
    EXPECT_EQ(sprite_count(), 0);
    EXPECT_EQ(text_handles(), (std::vector<std::int32_t>{1058, 1059, 1062, 1060, 1061}));
    EXPECT_EQ(fill_width(), 0);
    const Rect dim = rect_at(0);
    EXPECT_EQ(dim.width, 900);
    EXPECT_FLOAT_EQ(dim.alpha, 0.86f) << "the dim layer is drawn translucent";

    g::parent_gate_hold_ticks = 1;
    draw();
    // A single held tick adds the fill's 21 rectangles.
    EXPECT_EQ(rect_count(), 190 + 21);
    // At one tick a proportional fill would be 540 / 45 = 12 wide. It is drawn 28 wide instead.
    EXPECT_FLOAT_EQ(fill_width(), 28) << "a short fill keeps its rounded ends";
    g::parent_gate_hold_ticks = 44;
    draw();
    // Below authorization the fill grows in proportion to the hold: 44 ticks give 540 × 44 / 45 =
    // 528.
    EXPECT_FLOAT_EQ(fill_width(), 540.0f * 44 / 45);

    g::parent_gate_hold_ticks = 0;
    g::parent_gate_authorized = 1;
    draw();
    // Once authorized, the fill is full width even with the counter at 0. The second and fourth
    // text runs switch to other strings.
    EXPECT_FLOAT_EQ(fill_width(), 540) << "full once authorized";
    EXPECT_EQ(text_handles(), (std::vector<std::int32_t>{1058, 1064, 1062, 1065, 1061}));
}

}  // namespace
}  // namespace velkor::game
