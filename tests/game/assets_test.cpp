// Asset loading against the stand-in library: the order of the loads, the
// tables they fill, and what a missing font, picture or library leaves behind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/assets.hpp"
#include "game_fixture.hpp"

namespace velkor::game {
namespace {

using testing::calls_named;
using testing::use_library;

// The font path with its double quotes, as it appears inside a recorded call line, so it can be
// spliced straight into the expected velkor_load_font lines.
const std::string kFont = "\"assets/fonts/Basic-Regular.ttf\"";

// The text of each cached text handle, from the cache calls in order: the
// stand-in hands out text handles 1, 2, 3 ...
std::map<int, std::string> cached_texts(const StandIn& stand_in) {
    std::map<int, std::string> out;
    int handle = 1;
    // The nth recorded cache call is keyed as handle n, so texts.at(h) gives the call line that
    // produced handle h.
    for (const auto& line : calls_named(stand_in, "velkor_gfx_cache_text")) out[handle++] = line;
    return out;
}

// Rebuilds a call line exactly as recorded, with the font handle as a decimal number and the text
// in double quotes; for example, cache_line(2, "30") gives velkor_gfx_cache_text(2, "30").
std::string cache_line(int font, const std::string& text) {
    return "velkor_gfx_cache_text(" + std::to_string(font) + ", \"" + text + "\")";
}

class AssetLoading : public testing::GameTest {};

TEST_F(AssetLoading, LoadsEverythingInOrderIntoItsTables) {
    auto stand_in = use_library("full");
    load_fonts_and_assets();
    EXPECT_EQ(velkor_state_scalar__assets_loaded, 1);

    // All four fonts load from one file at sizes 48, 80, 72 and 96. The handles 1 to 4 checked
    // next show they land in ui, number, celebration and title, in that order.
    EXPECT_EQ(calls_named(*stand_in, "velkor_load_font"),
              (std::vector<std::string>{"velkor_load_font(" + kFont + ", 48)", "velkor_load_font(" + kFont + ", 80)",
                                        "velkor_load_font(" + kFont + ", 72)", "velkor_load_font(" + kFont + ", 96)"}));
    const int ui = velkor_state_scalar__ui_font, number = velkor_state_scalar__number_font;
    const int celebration = velkor_state_scalar__celebration_font, title = velkor_state_scalar__title_font;
    EXPECT_EQ((std::vector<int>{ui, number, celebration, title}), (std::vector<int>{1, 2, 3, 4}));

    // 32 pictures at 100, then the four bubbles at 512, in index order.
    const auto sprites = calls_named(*stand_in, "velkor_gfx_load_sprite");
    // Shape pictures are indexed shape × 5 + colour over six shapes and five colours (6 is
    // square-green, 17 hexagon-blue, 29 curvy-black). The two goal pictures take 30 and 31, and
    // the bubbles follow at 32 to 35.
    ASSERT_EQ(sprites.size(), 36u);
    EXPECT_EQ(sprites[0], "velkor_gfx_load_sprite(\"assets/shapes/circle-red.svg\", 100, 100)");
    EXPECT_EQ(sprites[6], "velkor_gfx_load_sprite(\"assets/shapes/square-green.svg\", 100, 100)");
    EXPECT_EQ(sprites[17], "velkor_gfx_load_sprite(\"assets/shapes/hexagon-blue.svg\", 100, 100)");
    EXPECT_EQ(sprites[29], "velkor_gfx_load_sprite(\"assets/shapes/curvy-black.svg\", 100, 100)");
    EXPECT_EQ(sprites[30], "velkor_gfx_load_sprite(\"assets/goals/color.svg\", 100, 100)");
    EXPECT_EQ(sprites[31], "velkor_gfx_load_sprite(\"assets/goals/shape.svg\", 100, 100)");
    EXPECT_EQ(sprites[32], "velkor_gfx_load_sprite(\"assets/shapes/circle-red.svg\", 512, 512)");
    EXPECT_EQ(sprites[35], "velkor_gfx_load_sprite(\"assets/shapes/circle-yellow.svg\", 512, 512)");
    // Sprite references count up from 1 in load order. Table entry 17, the 18th load, holds 18,
    // and bubble entry 3, the 36th load, holds 36.
    EXPECT_EQ(velkor_state_array__sprites__sprite_ref[17], 18);
    EXPECT_EQ(velkor_state_array__sprites__width[17], 100);
    EXPECT_EQ(velkor_state_array__sprites__height[17], 100);
    EXPECT_EQ(velkor_state_array__bubble_sprites__sprite_ref[3], 36);
    EXPECT_EQ(velkor_state_array__bubble_sprites__width[3], 512);

    // 130 texts: each number in the interface font and then in the number
    // font, the interface texts, the celebration texts, the title letters.
    const auto texts = cached_texts(*stand_in);
    // 130 is made of 31 numbers (0 to 30) in two fonts, giving 62, then 54 interface texts (63 to
    // 116), 2 celebration texts, and 12 title letters at 119 to 130.
    ASSERT_EQ(texts.size(), 130u);
    EXPECT_EQ(texts.at(1), cache_line(ui, "0"));
    EXPECT_EQ(texts.at(2), cache_line(number, "0"));
    EXPECT_EQ(texts.at(62), cache_line(number, "30"));
    EXPECT_EQ(texts.at(63), cache_line(ui, "KIPPAMO FENZO"));
    EXPECT_EQ(texts.at(116), cache_line(ui, "TAP THE GLOWING CARDS"));
    EXPECT_EQ(texts.at(117), cache_line(celebration, "GREAT JOB!"));
    EXPECT_EQ(texts.at(118), cache_line(celebration, "NEXT IN"));
    // Handles 119 to 130 spell KIPPAMOFENZO one letter each, so 125 is the seventh letter, O, and
    // 130 the last O.
    EXPECT_EQ(texts.at(119), cache_line(title, "K"));
    EXPECT_EQ(texts.at(125), cache_line(title, "O"));
    EXPECT_EQ(texts.at(130), cache_line(title, "O"));

    // Each table entry holds the run cached for it.
    struct Entry {
        int index;
        std::string text;
    };
    // Table indices 0 to 30 hold the numbers in the interface font, so index 7 is "7"; the
    // interface texts start at 31.
    for (const Entry& e : std::vector<Entry>{{7, "7"}, {31, "KIPPAMO FENZO"}, {38, "100"}, {53, "LOOK AT THE BIG CARD"},
                                             {57, "VISIT OUR WEBSITE"}, {60, "HOLD TO OPEN WEBSITE"},
                                             {65, "TAP TO OPEN WEBSITE"}, {67, "FOR GROWN-UPS"},
                                             {89, "LOOK AT THE BIG CARD"}, {104, "TAP THE GLOWING CARDS"}}) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(velkor_state_array__text_runs__font[e.index], ui);
        EXPECT_EQ(texts.at(velkor_state_array__text_runs__handle[e.index]), cache_line(ui, e.text));
    }
    // The same sentence at 53 and 89 is cached twice, so each table entry owns its own handle
    // rather than sharing one.
    EXPECT_NE(velkor_state_array__text_runs__handle[53], velkor_state_array__text_runs__handle[89]);
    // The stand-in measures half the font size per byte and the font size high.
    EXPECT_FLOAT_EQ(velkor_state_array__text_runs__width[7], 24.0f);
    EXPECT_FLOAT_EQ(velkor_state_array__text_runs__height[7], 48.0f);
    EXPECT_FLOAT_EQ(velkor_state_array__number_runs__width[12], 80.0f);
    // Indices the loader never fills keep font and handle 0, which drawing treats as not loaded.
    for (int unused : {63, 66, 68, 77, 85}) {
        EXPECT_EQ(velkor_state_array__text_runs__font[unused], 0) << unused;
        EXPECT_EQ(velkor_state_array__text_runs__handle[unused], 0) << unused;
    }
    // Title run 10 is the eleventh letter, Z.
    EXPECT_EQ(texts.at(velkor_state_array__title_runs__handle[10]), cache_line(title, "Z"));
}

TEST_F(AssetLoading, WithoutTheFontEveryRunFailsButThePicturesLoad) {
    auto stand_in = use_library("full");
    // Every font load returns handle 0 from here on.
    stand_in->set_result("velkor_load_font", 0);
    load_fonts_and_assets();
    EXPECT_EQ(velkor_state_scalar__assets_loaded, 0);
    EXPECT_EQ(velkor_state_scalar__ui_font, 0);
    EXPECT_EQ(velkor_state_scalar__title_font, 0);
    // With no font, not one cache call is made, yet the 36 picture loads still go out and each
    // picture entry gets a positive reference.
    EXPECT_EQ(calls_named(*stand_in, "velkor_gfx_cache_text").size(), 0u);
    EXPECT_EQ(calls_named(*stand_in, "velkor_gfx_load_sprite").size(), 36u);
    for (int i = 0; i < kSpriteCount; ++i) EXPECT_GT(velkor_state_array__sprites__sprite_ref[i], 0) << i;
    for (int i = 0; i < kTextRunCount; ++i) EXPECT_EQ(velkor_state_array__text_runs__handle[i], 0) << i;
}

TEST_F(AssetLoading, AFailedPictureLeavesItsEntryAndTheRestLoads) {
    auto stand_in = use_library("full");
    // Every picture load returns 0, so each picture entry keeps reference 0 and assets_loaded
    // stays 0. All 130 texts are still cached.
    stand_in->set_result("velkor_gfx_load_sprite", 0);
    load_fonts_and_assets();
    EXPECT_EQ(velkor_state_scalar__assets_loaded, 0);
    EXPECT_EQ(velkor_state_array__sprites__sprite_ref[0], 0);
    EXPECT_EQ(calls_named(*stand_in, "velkor_gfx_cache_text").size(), 130u);
    EXPECT_GT(velkor_state_array__title_runs__handle[11], 0);
}

TEST_F(AssetLoading, WithoutTheLibraryNothingLoadsAndNothingBreaks) {
    // No library is chosen here; loading must then leave the flag, the fonts, the sprite
    // references and the text handles at 0 without failing.
    test_support::in_own_process([&] {
        use_library("");
        load_fonts_and_assets();
        EXPECT_EQ(velkor_state_scalar__assets_loaded, 0);
        EXPECT_EQ(velkor_state_scalar__ui_font, 0);
        EXPECT_EQ(velkor_state_array__sprites__sprite_ref[5], 0);
        EXPECT_EQ(velkor_state_array__text_runs__handle[40], 0);
    });
}

TEST_F(AssetLoading, LiteralsOfNumbersAndTitleLetters) {
    // Numbers 0 to 30 map to the literal of their own text; anything outside that range, such as
    // 31 or -1, gives the literal of "30".
    EXPECT_EQ(number_literal(0), name_id("0"));
    EXPECT_EQ(number_literal(29), name_id("29"));
    EXPECT_EQ(number_literal(30), name_id("30"));
    EXPECT_EQ(number_literal(31), name_id("30"));
    EXPECT_EQ(number_literal(-1), name_id("30"));
    // The twelve title letters are indexed 0 to 11; any index outside that range gives the literal
    // of "O", the same as the last letter.
    EXPECT_EQ(title_letter_literal(0), name_id("K"));
    EXPECT_EQ(title_letter_literal(10), name_id("Z"));
    EXPECT_EQ(title_letter_literal(11), name_id("O"));
    EXPECT_EQ(title_letter_literal(12), name_id("O"));
    EXPECT_EQ(title_letter_literal(-3), name_id("O"));
}

}  // namespace
}  // namespace velkor::game
