// The screens' frames: how many rectangles, text runs and sprites each screen
// writes for given states, and where the animated and aligned pieces land.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/assets.hpp"
#include "game/game_record.hpp"
#include "game/parent_gate.hpp"
#include "game/screens.hpp"
#include "game_fixture.hpp"
#include "runtime/runtime_bridge/render_frame_copy.hpp"

namespace velkor::game {
namespace {

using namespace testing;

// A frame's rectangle, text run and sprite counts. The defaulted == lets EXPECT_EQ compare them,
// and operator<< prints them when a comparison fails.
struct Counts {
    int rects, texts, sprites;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "{rects " << c.rects << ", texts " << c.texts << ", sprites " << c.sprites << "}";
}

Counts frame_counts() { return {rect_count(), text_run_count(), sprite_count()}; }

// Every asset loaded: text run i has handle 1000 + i, 20 wide and 40 high;
// number n has handle 2000 + n; sprite i reference 100 + i.
class Screens : public GameTest {
protected:
    // Every asset table is filled so each draw call has handles. Text runs are 20 × 40, number
    // runs 30 × 80, celebration runs 200 wide and title runs 40 wide. These widths feed the
    // centring and alignment numbers in the tests below.
    void SetUp() override {
        GameTest::SetUp();
        velkor_aot_bind_runtime_globals();
        for (int i = 0; i < kTextRunCount; ++i) put_text_run(i, 1000 + i, 20, 40);
        for (int n = 0; n < kNumberRunCount; ++n) put_number_run(n, 2000 + n, 30, 80);
        for (int i = 0; i < kCelebrationRunCount; ++i) {
            velkor_state_array__celebration_runs__font[i] = 3;
            velkor_state_array__celebration_runs__handle[i] = 3000 + i;
            velkor_state_array__celebration_runs__width[i] = 200;
        }
        for (int i = 0; i < kTitleRunCount; ++i) {
            velkor_state_array__title_runs__font[i] = 4;
            velkor_state_array__title_runs__handle[i] = 4000 + i;
            velkor_state_array__title_runs__width[i] = 40;
        }
        for (int i = 0; i < kSpriteCount; ++i) put_sprite(i, 100 + i);
        for (int b = 0; b < kBubbleSpriteCount; ++b) velkor_state_array__bubble_sprites__sprite_ref[b] = 200 + b;
        play_level_one();
    }

    // Level 1, six cards, colour goal, target 2 blue square; cards 0 and 4 match.
    void play_level_one() {
        g::screen = SCREEN_PLAY;
        g::level = 1;
        g::option_count = 6;
        g::goal = GOAL_COLOR;
        g::phase = PHASE_PLAYING;
        g::phase_ticks = 0;
        g::shake_index = -1;
        g::shake_ticks = 0;
        g::shuffle_ticks = 0;
        g::easy_help_stage = 0;
        g::settings_open = 0;
        g::tutorial_step = 0;
        g::tutorial_exit_confirm = 0;
        g::target_number = 2;
        g::target_shape = SHAPE_SQUARE;
        g::target_color = COLOR_BLUE;
        // Cards 0..5 have numbers 1..6 and shapes i % 5. Cards 0 and 4 are blue, so they match the
        // blue target's colour, and cards 1, 2, 3 and 5 are red. Slots 6..8 are marked matched,
        // and shuffle_from is the identity, so no card slides.
        for (int i = 0; i < 9; ++i) {
            g::option_number[i] = i < 6 ? i + 1 : 0;
            g::option_shape[i] = i < 6 ? i % 5 : 0;
            g::option_color[i] = i == 0 || i == 4 ? COLOR_BLUE : i < 6 ? COLOR_RED : 0;
            g::option_matched[i] = i < 6 ? 0 : 1;
            g::shuffle_from[i] = i;
        }
        // 80 shows as the runs "8", "0" and the percent sign in the settings overlay.
        g::voice_volume = 80;
    }

    // Every render checks that the screen reports 0 and that nothing was dropped, so the counts
    // returned are the whole frame.
    Counts render() {
        gfx_frame_reset();
        EXPECT_EQ(render_game_screen(), 0);
        EXPECT_EQ(header_word(GFX_WORD_DROPPED_RECTS) + header_word(GFX_WORD_DROPPED_TEXT_RUNS) +
                      header_word(GFX_WORD_DROPPED_SPRITE_BATCHES) + header_word(GFX_WORD_DROPPED_COMMANDS),
                  0);
        return frame_counts();
    }

    // The picture of option card i on the play screen (after the target's
    // picture and the goal icon).
    Sprite card_picture(int i) { return sprite_at(2 + i); }
};

// The MENU button's share of a frame, added to every screen but the first-run screen.
constexpr Counts kMenu{42, 1, 0};
Counts operator+(Counts a, Counts b) { return {a.rects + b.rects, a.texts + b.texts, a.sprites + b.sprites}; }

// Every screen sets the clear flag, and the first clear-colour float is 0.972. Screen 4 has no
// screen of its own: it draws the play screen with 21 fewer rects and 4 fewer text runs.
TEST_F(Screens, EachScreensFrame) {
    struct Case {
        const char* what;
        int screen;
        Counts expected;
    };
    // Title: 2 button panels and 4 level rows (panel and two badge layers),
    // 24 title letter runs, bubbles. Play: header with divider, golden frame,
    // target card, banner with icon, six cards; any other screen value draws
    // the play screen with an empty header panel. Help: four rows and the
    // website button. First run: no MENU button.
    for (const Case& c : std::vector<Case>{{"title", SCREEN_TITLE, Counts{420, 43, 4} + kMenu},
                                           {"play", SCREEN_PLAY, Counts{420, 12, 8} + kMenu},
                                           {"unknown screen: play without level and round", 4, Counts{399, 8, 8} + kMenu},
                                           {"help", SCREEN_HELP, Counts{231, 10, 8} + kMenu},
                                           {"first run", SCREEN_FIRST_RUN, Counts{147, 28, 5}},
                                           {"tutorial", SCREEN_TUTORIAL, Counts{399 + 12 + 42, 9 + 2, 8} + kMenu}}) {
        SCOPED_TRACE(c.what);
        g::screen = c.screen;
        EXPECT_EQ(render(), c.expected);
        EXPECT_EQ(header_word(GFX_WORD_FLAGS) & GFX_FRAME_CLEAR_SET, GFX_FRAME_CLEAR_SET);
        EXPECT_FLOAT_EQ(gfx_cmd_f32[1], 0.972f);
    }
}

// On the gate screen the frame is exactly the gate's own frame. No menu, header or settings
// overlay is added, even with settings open.
TEST_F(Screens, GateScreenIsTheWholeBody) {
    gfx_frame_reset();
    render_parent_gate_screen();
    const Counts gate = frame_counts();
    g::screen = SCREEN_PARENT_GATE;
    g::settings_open = 1;
    EXPECT_EQ(render(), gate);
}

TEST_F(Screens, SettingsOverlayAndVolumeValue) {
    g::screen = SCREEN_TITLE;
    const Counts title = render();
    g::settings_open = 1;
    // Dim layer, card and shadow, track, fill, three knob layers, DONE button;
    // SETTINGS, VOICE OVER, "8", "0", "%", DONE.
    EXPECT_EQ(render(), (title + Counts{211, 6, 0}));
    const int first = title.rects;
    // The dim layer is the first rectangle after the title's own rectangles.
    EXPECT_FLOAT_EQ(rect_at(first).alpha, 0.62f);
    const int t = title.texts + 2;
    EXPECT_EQ(text_run_at(t).handle, 1008);
    EXPECT_EQ(text_run_at(t + 1).handle, 1000);
    EXPECT_EQ(text_run_at(t + 2).handle, 1000 + text::kPercent);
    // The value is right-aligned so that the percent sign, 20 wide at x 710, ends at 730. The two
    // 20-wide digits sit 2 apart, 42 in all, with 6 between the last digit and the sign: "8" at
    // 662, "0" at 684.
    EXPECT_FLOAT_EQ(text_run_at(t).x, 730 - 42 - 6 - 20);
    EXPECT_FLOAT_EQ(text_run_at(t + 1).x, 730 - 20 - 6 - 20);
    EXPECT_FLOAT_EQ(text_run_at(t + 2).x, 710);
    EXPECT_FLOAT_EQ(text_run_at(t + 2).y, 760);

    struct Case {
        int volume;
        std::vector<int> handles;
        int rects;
        float knob_x;
    };
    // Volume 0 draws no fill, giving 21 fewer rects. 100 is drawn as one run. 250 draws the same
    // as 100, with the knob at 668, its highest x here, while 0 puts it at 142. In every case the
    // run just before the percent sign starts at 710.
    for (const Case& c : std::vector<Case>{{0, {1000, 1039}, 190, 142},
                                           {5, {1005, 1039}, 211, 153},
                                           {100, {1038, 1039}, 211, 668},
                                           {250, {1038, 1039}, 211, 668}}) {
        SCOPED_TRACE(c.volume);
        g::voice_volume = c.volume;
        const Counts counts = render();
        EXPECT_EQ(counts.rects - title.rects, c.rects);
        ASSERT_EQ(counts.texts - title.texts, 5);
        EXPECT_EQ(text_run_at(t).handle, c.handles[0]);
        EXPECT_EQ(text_run_at(t + 1).handle, c.handles[1]);
        EXPECT_FLOAT_EQ(text_run_at(t + 1).x, 710);
        // The knob's shadow comes after the track and the fill (if any).
        EXPECT_FLOAT_EQ(rect_at(first + c.rects - 63 - 63).x, c.knob_x);
    }
}

TEST_F(Screens, CardsLeaveOneAfterAnotherWhileCelebrating) {
    g::option_count = 9;
    g::phase = PHASE_CELEBRATING;
    // Nine cards use rows 286 apart starting at 960, so card 8 in row 2 starts at 960 + 572. Its
    // picture sits (250 - 116) / 2 + 20 lower.
    const float base_y = 960 + 2 * 286 + (250 - 116) / 2.0f + 20;  // card 8's picture
    struct Case {
        int ticks;
        float card0_dy, card8_dy;
    };
    // Card 0 rises 80 over its first 24 ticks, then falls 1680 / 96 per tick until it rests at
    // +1600 at tick 120. Card 8 starts 40 ticks later: it has risen one step at tick 41, and at
    // tick 159 it has fallen 95 steps (64 + 95). At tick 160 it reaches 1600.
    for (const Case& c : std::vector<Case>{{0, 0, 0},
                                           {1, -80.0f / 24, 0},
                                           {24, -80, 0},
                                           {40, -80 + 16 * 1680.0f / 96, 0},
                                           {41, -80 + 17 * 1680.0f / 96, -80.0f / 24},
                                           {159, 1600, -80 + 95 * 1680.0f / 96},
                                           {160, 1600, 1600}}) {
        SCOPED_TRACE(c.ticks);
        g::phase_ticks = c.ticks;
        render();
        EXPECT_NEAR(card_picture(0).values[1], 960 + 67 + 20 + c.card0_dy, 1e-3);
        EXPECT_NEAR(card_picture(8).values[1], base_y + c.card8_dy, 1e-3);
    }
}

TEST_F(Screens, CelebrationCountdownAndFade) {
    g::phase = PHASE_CELEBRATING;
    struct Case {
        int ticks;
        int number;
        int target_alpha;
    };
    // The count is 3 for ticks 1..59, 2 for 60..119 and 1 for 120..179. The target fades over the
    // first 60 ticks: at tick 1, 255 × 59 / 60 truncates to 250, and at tick 59, 255 / 60 gives 4.
    for (const Case& c : std::vector<Case>{{1, 3, 250}, {59, 3, 4}, {60, 2, 0}, {119, 2, 0}, {120, 1, 0}, {179, 1, 0}}) {
        SCOPED_TRACE(c.ticks);
        g::phase_ticks = c.ticks;
        const Counts counts = render();
        EXPECT_EQ(counts.texts, 13 + 3);
        // GREAT JOB!, NEXT IN and the number come after the cards.
        const TextRun great = text_run_at(12), next = text_run_at(13), n = text_run_at(14);
        EXPECT_EQ(great.handle, 3000);
        // The 200-wide GREAT JOB run is centred: (900 - 200) / 2 = 350.
        EXPECT_FLOAT_EQ(great.x, 350);
        EXPECT_FLOAT_EQ(great.y, 1780);
        EXPECT_EQ(next.handle, 3001);
        // NEXT IN (200 wide), a 30 gap and the 30-wide number make 260, and that group is centred.
        // So the number starts 230 after NEXT IN.
        EXPECT_FLOAT_EQ(next.x, (900 - 260) / 2.0f);
        EXPECT_EQ(n.handle, 2000 + c.number);
        EXPECT_FLOAT_EQ(n.x, next.x + 230);
        EXPECT_FLOAT_EQ(n.y, 1872);
        EXPECT_EQ(sprite_at(0).tint & 0xFF, c.target_alpha);
    }
}

TEST_F(Screens, NextRoundFadesInTheTargetWithCardsAtFullAlpha) {
    g::phase = PHASE_NEXT_ROUND;
    g::phase_ticks = 30;
    g::option_matched[3] = 1;
    const Counts counts = render();
    EXPECT_EQ(counts.texts, 13);
    // Thirty ticks into the next round, the target has faded in halfway: 255 × 30 / 60 truncates
    // to 127. Unmatched cards stay fully opaque, while a matched card is drawn at 0.18: 255 × 0.18
    // truncates to 45.
    EXPECT_EQ(sprite_at(0).tint & 0xFF, 127);
    EXPECT_EQ(card_picture(0).tint & 0xFF, 255);
    EXPECT_EQ(card_picture(3).tint & 0xFF, 45);  // matched: 0.18
    EXPECT_FLOAT_EQ(card_picture(0).values[1], 1030 + 85 + 20);
}

TEST_F(Screens, ReshuffleSlidesAndShakeJolts) {
    g::shuffle_ticks = 6;
    // Halfway through the slide (6 ticks), card 0 sits midway between slot 0 at (54, 1030) and
    // slot 4. Its picture is offset by (45, 105). The out-of-range source 99 is ignored, and card
    // 5 stays at its own slot x 606.
    g::shuffle_from[0] = 4;  // slot 4 is at (330, 1390)
    g::shuffle_from[4] = 0;
    g::shuffle_from[5] = 99;  // out of the table: no slide
    render();
    EXPECT_FLOAT_EQ(card_picture(0).values[0], (54 + 330) / 2.0f + 45);
    EXPECT_FLOAT_EQ(card_picture(0).values[1], (1030 + 1390) / 2.0f + 105);
    EXPECT_FLOAT_EQ(card_picture(5).values[0], 606 + 45);

    g::shuffle_ticks = 0;
    g::shake_index = 2;
    for (int ticks : {10, 9}) {
        g::shake_ticks = ticks;
        render();
        // The shaking card is pushed 18 left when shake_ticks % 4 is 2 or 3 (10 gives -18) and 18
        // right otherwise (9 gives +18). Other cards do not move.
        EXPECT_FLOAT_EQ(card_picture(2).values[0], 606 + 45 + (ticks % 4 >= 2 ? -18 : 18)) << ticks;
        EXPECT_FLOAT_EQ(card_picture(1).values[0], 330 + 45);
    }
}

TEST_F(Screens, GoalBannerShowsIconOrNumbers) {
    struct Case {
        int goal;
        int title;
        int sprites;
    };
    for (const Case& c : std::vector<Case>{{GOAL_COLOR, text::kMatchByColor, 8},
                                           {GOAL_SHAPE, text::kMatchByShape, 8},
                                           {GOAL_NUMBER, text::kMatchByNumber, 7}}) {
        SCOPED_TRACE(c.goal);
        g::goal = c.goal;
        const Counts counts = render();
        EXPECT_EQ(counts.sprites, c.sprites);
        // Header (4 runs) and the target's number come first; then the icon
        // text for numbers; then the banner title.
        const int title = c.goal == GOAL_NUMBER ? 6 : 5;
        EXPECT_EQ(text_run_at(title).handle, 1000 + c.title);
        // The 130-wide icon-and-title group is centred in a 520-wide banner starting at 190, so
        // the icon starts at 385. The title starts 110 to the right of it.
        const float x0 = 190 + (520 - 130) / 2.0f;
        EXPECT_FLOAT_EQ(text_run_at(title).x, x0 + 110);
        if (c.goal == GOAL_NUMBER) {
            EXPECT_EQ(text_run_at(5).handle, 1000 + text::kOneTwoThree);
        } else {
            // The icon sprite is chosen by offsetting kColorGoalIconSprite by the goal.
            EXPECT_EQ(sprite_at(1).ref, 100 + kColorGoalIconSprite + c.goal);
            EXPECT_FLOAT_EQ(sprite_at(1).values[0], x0);
        }
    }
}

TEST_F(Screens, EasyHelpStages) {
    const Counts plain = render();
    struct Case {
        int stage, level, phase, screen;
        int glows;
    };
    // Stage 4 glows the two unmatched matching cards (0 and 4).
    for (const Case& c : std::vector<Case>{{0, 1, 0, SCREEN_PLAY, 0},
                                           {1, 1, 0, SCREEN_PLAY, 1},
                                           {2, 1, 0, SCREEN_PLAY, 2},
                                           {3, 1, 0, SCREEN_PLAY, 3},
                                           {4, 1, 0, SCREEN_PLAY, 5},
                                           {4, 2, 0, SCREEN_PLAY, 0},
                                           {4, 1, 2, SCREEN_PLAY, 0}}) {
        SCOPED_TRACE(c.stage);
        g::easy_help_stage = c.stage;
        g::level = c.level;
        g::phase = c.phase;
        EXPECT_EQ(render().rects, plain.rects + 12 * c.glows);
    }
    g::level = 1;
    g::phase = 0;
    g::option_matched[4] = 1;
    // With card 4 matched, stage 4 glows only card 0 among the cards: 3 + 1 = 4.
    EXPECT_EQ(render().rects, plain.rects + 12 * 4);
}

TEST_F(Screens, AttributeHighlightBoxes) {
    gfx_frame_reset();
    // The card is at (330, 230), 240 × 330. The ring pads the attribute's box by 7 on every side:
    // the number's box starts at x 364 and is 172 wide.
    highlight_goal_attribute(GOAL_NUMBER, 330, 230, 240, 330);
    EXPECT_FLOAT_EQ(rect_at(8).x, 364 - 7);  // the inner ring of the number's place
    EXPECT_FLOAT_EQ(rect_at(8).width, 172 + 14);
    gfx_frame_reset();
    highlight_goal_attribute(GOAL_SHAPE, 330, 230, 240, 330);
    EXPECT_FLOAT_EQ(rect_at(8).x, 375 - 7);
    EXPECT_FLOAT_EQ(rect_at(8).y, 340 - 7);
    gfx_frame_reset();
    g::option_matched[1] = 1;
    highlight_attribute_on_unmatched();
    // The six shown cards minus matched card 1 leave 5 boxes, at 12 rects each.
    EXPECT_EQ(rect_count(), 5 * 12);
    gfx_frame_reset();
    glow_matching_cards();
    // Only cards 0 and 4 match the blue target and are unmatched, so 2 glows.
    EXPECT_EQ(rect_count(), 2 * 12);
}

TEST_F(Screens, TutorialStepsAndExitDialog) {
    g::screen = SCREEN_TUTORIAL;
    struct Case {
        int step;
        int instruction;
        int glows;
    };
    g::goal = GOAL_SHAPE;
    // Step 2's instruction is offset from kLookAtItsColor by the goal, so the shape goal picks the
    // next string. Step 5 draws no glow.
    for (const Case& c : std::vector<Case>{{0, text::kLookAtTheBigCard, 1},
                                           {1, text::kLookAtTheGoal, 1},
                                           {2, text::kLookAtItsColor + 1, 1},
                                           {3, text::kCompareTheLittleCards, 6},
                                           {4, text::kTapTheGlowingCards, 1},  // card 1 is the square
                                           {5, text::kYouDidIt, 0}}) {
        SCOPED_TRACE(c.step);
        g::tutorial_step = c.step;
        const Counts counts = render();
        // The tutorial frame is the play layout (399 rects) plus its glows, the MENU button's 42
        // and another 42. The instruction is text run 9, and the title is run 0.
        EXPECT_EQ(counts.rects, 399 + 12 * c.glows + 42 + 42);
        EXPECT_EQ(text_run_at(9).handle, 1000 + c.instruction);
        EXPECT_EQ(text_run_at(0).handle, 1000 + text::kLearnToPlay);
    }
    g::tutorial_step = 5;
    g::tutorial_exit_confirm = 1;
    // The exit dialog replaces the step's glows and instruction panel with 126 rects and 3 more
    // text runs.
    EXPECT_EQ(render(), (Counts{399 + 42 + 126, 9 + 2 + 3, 8} + kMenu));
}

// Every screen, with settings open where they can be, in every play phase,
// builds a complete frame that the frame copy accepts as it is.
TEST_F(Screens, EveryScreenIsAValidCompleteFrame) {
    // Destination buffers for the frame copy. The test checks only that the copy accepts every
    // frame built here.
    std::vector<std::int32_t> words(67888);
    std::vector<float> floats(146564);
    std::vector<std::uint8_t> bytes(65536);
    g::easy_help_stage = 4;
    // Screen 4 is left out. The settings overlay is opened only on the title screen.
    for (int screen : {0, 1, 2, 3, 5, 6}) {
        for (int phase : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << "screen " << screen << " phase " << phase);
            g::screen = screen;
            g::phase = phase;
            g::phase_ticks = 30;
            g::settings_open = screen == SCREEN_TITLE ? 1 : 0;
            gfx_frame_construction_begin();
            gfx_frame_construction_end(render_game_screen());
            // The flags must be exactly clear-set plus complete, with no other bit.
            ASSERT_EQ(header_word(GFX_WORD_FLAGS), GFX_FRAME_CLEAR_SET | GFX_FRAME_COMPLETE);
            auto copied = copy_jit_render_active(words, floats, bytes);
            ASSERT_TRUE(copied.ok()) << copied.error();
            ASSERT_TRUE(copied->has_value());
            EXPECT_EQ((*copied)->text_runs, static_cast<std::uint32_t>(text_run_count()));
        }
    }
}

// Every word and float bit of the frame in use: header, command list and the
// records the counts reach, so a change of any value, order or count shows.
std::uint64_t frame_hash() {
    // 64-bit FNV-1a over the bytes in use.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    };
    mix(gfx_cmd_i32, sizeof(std::int32_t) * GFX_HEADER_WORDS);
    mix(gfx_cmd_f32 + GFX_CLEAR_COLOR_FLOATS_AT, sizeof(float) * 4);
    mix(gfx_cmd_i32 + GFX_COMMAND_WORDS_AT, sizeof(std::int32_t) * header_word(GFX_WORD_COMMANDS));
    const int rects = rect_count();
    // Rectangles are read from the end of the slot area, 8 floats each: with n rectangles, the
    // last n slots.
    mix(gfx_cmd_f32 + GFX_QUAD_RECT_FLOATS_AT + 8 * (GFX_QUAD_RECT_SLOTS - rects), sizeof(float) * 8 * rects);
    // Each text run is 3 words plus 6 floats, each sprite batch 8 words, and each sprite instance
    // 3 words plus 13 floats.
    mix(gfx_cmd_i32 + GFX_TEXT_RUN_WORDS_AT, sizeof(std::int32_t) * 3 * text_run_count());
    mix(gfx_cmd_f32 + GFX_TEXT_RUN_FLOATS_AT, sizeof(float) * 6 * text_run_count());
    mix(gfx_cmd_i32 + GFX_SPRITE_BATCH_WORDS_AT, sizeof(std::int32_t) * 8 * sprite_count());
    const int instances = header_word(GFX_WORD_SPRITE_INSTANCES);
    mix(gfx_cmd_i32 + GFX_SPRITE_INSTANCE_WORDS_AT, sizeof(std::int32_t) * 3 * instances);
    mix(gfx_cmd_f32 + GFX_SPRITE_INSTANCE_FLOATS_AT, sizeof(float) * 13 * instances);
    return h;
}

// The exact frames of every screen, pinned by hash across the animation
// states that change their floats: play phases and their timers, glow ticks,
// shakes, reshuffles, easy help, level 4, settings and the exit dialog.
TEST_F(Screens, FramesStayBitIdentical) {
    struct Case {
        const char* what;
        int screen, settings, level;
        std::uint64_t expected;
    };
    const std::vector<Case> cases{
        {"title", SCREEN_TITLE, 0, 1, 0x67941706e1b4b880ull},
        {"title with settings", SCREEN_TITLE, 1, 1, 0x358a5f262e490b2aull},
        {"play level 1", SCREEN_PLAY, 0, 1, 0x91743fc1a965cda4ull},
        {"play level 4", SCREEN_PLAY, 0, 4, 0xcff4b567fb9dd47aull},
        {"play with settings", SCREEN_PLAY, 1, 2, 0xdc54300169bf5070ull},
        {"help", SCREEN_HELP, 0, 1, 0x1799bbd51788bf80ull},
        {"first run", SCREEN_FIRST_RUN, 0, 1, 0x7853e049bb8b0c00ull},
        {"tutorial", SCREEN_TUTORIAL, 0, 1, 0xc350e77b30a2b407ull},
        {"grown-ups gate", SCREEN_PARENT_GATE, 0, 1, 0x5eef9e93b13afeffull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t h = 0;
        // Twenty-four variants step every animated input through different values: phase cycles
        // 0..2, a shake every fourth variant, a reshuffle two later, easy-help stages 0..4,
        // tutorial steps 0..5, the exit dialog at variant % 7 == 3, volume 13 × variant % 101 and
        // the gate hold 2 × variant. Each frame's hash is folded in as h × 31 + frame hash, so the
        // order of variants matters.
        for (int variant = 0; variant < 24; ++variant) {
            play_level_one();
            g::screen = c.screen;
            g::settings_open = c.settings;
            g::level = c.level;
            // The level 4 case uses nine cards with the number goal, numbers 3..11 and card 7
            // matched.
            if (c.level == 4) {
                g::option_count = 9;
                g::goal = GOAL_NUMBER;
                for (int i = 0; i < 9; ++i) {
                    g::option_number[i] = 3 + i;
                    g::option_shape[i] = i % 6;
                    g::option_color[i] = i % 5;
                    g::option_matched[i] = i == 7 ? 1 : 0;
                }
            }
            g::phase = variant % 3;
            g::phase_ticks = 7 * variant;
            g::tick_count = 37 * variant;
            g::shake_index = variant % 4 == 1 ? 2 : -1;
            g::shake_ticks = variant % 4 == 1 ? variant : 0;
            g::shuffle_ticks = variant % 4 == 2 ? 3 * variant : 0;
            g::easy_help_stage = variant % 5;
            g::tutorial_step = variant % 6;
            g::tutorial_exit_confirm = variant % 7 == 3 ? 1 : 0;
            g::voice_volume = 13 * variant % 101;
            g::parent_gate_hold_ticks = 2 * variant;
            gfx_frame_construction_begin();
            gfx_frame_construction_end(render_game_screen());
            h = h * 31 + frame_hash();
        }
        // On mismatch the hash is printed in hex, in the form the table above uses.
        EXPECT_EQ(h, c.expected) << std::hex << "0x" << h;
    }
}

}  // namespace
}  // namespace velkor::game
