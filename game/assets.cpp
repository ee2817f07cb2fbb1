// Asset loading: the font at four sizes, the sprites and every cached text run,
// loaded through the guest graphics calls, which write the results into the
// game's tables. Every load is attempted whatever happened to the others.
#include "game/assets.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "game/game_state_table.hpp"
#include "game/string_literals.hpp"
#include "velkor/graphics.h"

namespace velkor::game {
namespace {

using game_state::literal_id;

// The single font file behind all four fonts; the graphics calls take this literal id in place of
// the path text, and load_fonts_and_assets loads it at sizes 48, 80, 72 and 96.
constexpr std::int32_t kFontPath = literal_id("assets/fonts/Basic-Regular.ttf");

// Shape-major, then the colour and shape goal icons.
constexpr std::int32_t kSpritePaths[kSpriteCount] = {
    literal_id("assets/shapes/circle-red.svg"),     literal_id("assets/shapes/circle-green.svg"),
    literal_id("assets/shapes/circle-blue.svg"),    literal_id("assets/shapes/circle-yellow.svg"),
    literal_id("assets/shapes/circle-black.svg"),   literal_id("assets/shapes/square-red.svg"),
    literal_id("assets/shapes/square-green.svg"),   literal_id("assets/shapes/square-blue.svg"),
    literal_id("assets/shapes/square-yellow.svg"),  literal_id("assets/shapes/square-black.svg"),
    literal_id("assets/shapes/triangle-red.svg"),   literal_id("assets/shapes/triangle-green.svg"),
    literal_id("assets/shapes/triangle-blue.svg"),  literal_id("assets/shapes/triangle-yellow.svg"),
    literal_id("assets/shapes/triangle-black.svg"), literal_id("assets/shapes/hexagon-red.svg"),
    literal_id("assets/shapes/hexagon-green.svg"),  literal_id("assets/shapes/hexagon-blue.svg"),
    literal_id("assets/shapes/hexagon-yellow.svg"), literal_id("assets/shapes/hexagon-black.svg"),
    literal_id("assets/shapes/star-red.svg"),       literal_id("assets/shapes/star-green.svg"),
    literal_id("assets/shapes/star-blue.svg"),      literal_id("assets/shapes/star-yellow.svg"),
    literal_id("assets/shapes/star-black.svg"),     literal_id("assets/shapes/curvy-red.svg"),
    literal_id("assets/shapes/curvy-green.svg"),    literal_id("assets/shapes/curvy-blue.svg"),
    literal_id("assets/shapes/curvy-yellow.svg"),   literal_id("assets/shapes/curvy-black.svg"),
    literal_id("assets/goals/color.svg"),           literal_id("assets/goals/shape.svg"),
};

// The four circle pictures from kSpritePaths, loaded again into their own table at size 512 rather
// than 100; their order matches kBubbleRed to kBubbleYellow (0 to 3) in the header.
constexpr std::int32_t kBubblePaths[kBubbleSpriteCount] = {
    literal_id("assets/shapes/circle-red.svg"),
    literal_id("assets/shapes/circle-green.svg"),
    literal_id("assets/shapes/circle-blue.svg"),
    literal_id("assets/shapes/circle-yellow.svg"),
};

// Indexed by the number's value, so entry n holds the text of n; number_literal reads only this
// table.
constexpr std::int32_t kNumberTexts[kNumberRunCount] = {
    literal_id("0"),  literal_id("1"),  literal_id("2"),  literal_id("3"),  literal_id("4"),  literal_id("5"),  literal_id("6"),
    literal_id("7"),  literal_id("8"),  literal_id("9"),  literal_id("10"), literal_id("11"), literal_id("12"), literal_id("13"),
    literal_id("14"), literal_id("15"), literal_id("16"), literal_id("17"), literal_id("18"), literal_id("19"), literal_id("20"),
    literal_id("21"), literal_id("22"), literal_id("23"), literal_id("24"), literal_id("25"), literal_id("26"), literal_id("27"),
    literal_id("28"), literal_id("29"), literal_id("30"),
};

// "KIPPAMO FENZO" without the blank.
constexpr std::int32_t kTitleLetters[kTitleRunCount] = {
    literal_id("K"), literal_id("I"), literal_id("P"), literal_id("P"), literal_id("A"), literal_id("M"),
    literal_id("O"), literal_id("F"), literal_id("E"), literal_id("N"), literal_id("Z"), literal_id("O"),
};

// The interface texts of text_runs from entry 31 on; 0 marks an entry that is
// not loaded.
constexpr std::int32_t kFirstInterfaceText = 31;
// Indexed by text_runs entry minus kFirstInterfaceText, so entry 46 ("GREAT JOB!") sits at index
// 15. Positions must stay in step with the text:: entry numbers in the header, which the screens
// use directly.
constexpr std::int32_t kInterfaceTexts[] = {
    literal_id("KIPPAMO FENZO"),               // 31
    literal_id("CHOOSE A LEVEL"),              // 32
    literal_id("LEVEL"),                       // 33
    literal_id("START HERE"),                  // 34
    literal_id("SHUFFLE MISTAKES"),            // 35
    literal_id("EXTRA OPTIONS"),               // 36
    literal_id("NINE CHOICES"),                // 37
    literal_id("100"),                         // 38
    literal_id("%"),                           // 39
    literal_id("SETTINGS"),                    // 40
    literal_id("VOICE OVER"),                  // 41
    literal_id("DONE"),                        // 42
    literal_id("MATCH BY COLOR"),              // 43
    literal_id("MATCH BY SHAPE"),              // 44
    literal_id("MATCH BY NUMBER"),             // 45
    literal_id("GREAT JOB!"),                  // 46
    literal_id("NEXT IN"),                     // 47
    literal_id("123"),                         // 48
    literal_id("MENU"),                        // 49
    literal_id("ROUND"),                       // 50
    literal_id("HELP"),                        // 51
    literal_id("HOW TO PLAY"),                 // 52
    literal_id("LOOK AT THE BIG CARD"),        // 53
    literal_id("CHECK COLOR SHAPE OR NUMBER"), // 54
    literal_id("TAP EVERY CARD THAT MATCHES"), // 55
    literal_id("IF YOU MISS TRY AGAIN"),       // 56
    literal_id("VISIT OUR WEBSITE"),           // 57
    literal_id("FOR GROWN-UPS"),               // 58
    literal_id("HOLD THE BUTTON BELOW"),       // 59
    literal_id("HOLD TO OPEN WEBSITE"),        // 60
    literal_id("CANCEL"),                      // 61
    literal_id("THIS OPENS AN EXTERNAL WEBSITE"),     // 62
    0,                                             // 63
    literal_id("RELEASED - READY FOR ADULT ACTION"),  // 64
    literal_id("TAP TO OPEN WEBSITE"),                // 65
    0,                                             // 66
    literal_id("FOR GROWN-UPS"),                      // 67
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // 68 to 77
    0, 0, 0, 0, 0, 0, 0, 0,                        // 78 to 85
    literal_id("LEARN TO PLAY"),               // 86
    literal_id("START TUTORIAL"),              // 87
    literal_id("SKIP FOR NOW"),                // 88
    literal_id("LOOK AT THE BIG CARD"),        // 89
    literal_id("CHECK THE RULE"),              // 90
    literal_id("LOOK AT ALL THE CHOICES"),     // 91
    literal_id("FIND EVERY MATCH"),            // 92
    literal_id("REPLAY VOICE"),                // 93
    literal_id("KEEP LEARNING"),               // 94
    literal_id("EXIT TUTORIAL"),               // 95
    literal_id("YOUR TURN"),                   // 96
    literal_id("YOU DID IT!"),                 // 97
    literal_id("TAP TO CONTINUE"),             // 98
    literal_id("LOOK AT THE GOAL"),            // 99
    literal_id("LOOK AT ITS COLOR"),           // 100
    literal_id("LOOK AT ITS SHAPE"),           // 101
    literal_id("LOOK AT ITS NUMBER"),          // 102
    literal_id("COMPARE THE LITTLE CARDS"),    // 103
    literal_id("TAP THE GLOWING CARDS"),       // 104
};

// Needs exactly 105 - 31 = 74 entries, so adding an interface text means raising kTextRunCount as
// well.
static_assert(std::size(kInterfaceTexts) == kTextRunCount - kFirstInterfaceText);
// The 20 zero placeholders (63, 66 and 68 to 85) leave 74 - 20 = 54 loaded texts; filling or
// adding a placeholder breaks this at compile time until the count is updated.
static_assert(std::ranges::count(kInterfaceTexts, 0) == 20, "54 interface texts are loaded");

// The same two texts as entries 46 and 47 of text_runs, loaded again with the 72-size celebration
// font into their own table.
constexpr std::int32_t kCelebrationTexts[kCelebrationRunCount] = {literal_id("GREAT JOB!"), literal_id("NEXT IN")};

// Any failed load marks the assets as not all loaded; loading goes on.
void note(std::int32_t loaded) {
    // Only ever clears the flag; load_assets sets it to 1 before any load, so it stays 1 only when
    // every result was nonzero.
    if (loaded == 0) velkor_state_scalar__assets_loaded = 0;
}

// Loads one sprite into entry index of a table with capacity entries and passes the call's result
// to note.
void load_sprite(std::int32_t table, std::int32_t index, std::int32_t capacity, std::int32_t path,
                 std::int32_t size) {
    note(velkor_jit_sprite_load_from(table, index, capacity, path, size, size));
}

// Loads one text run with the given font id into entry index of a table with capacity entries,
// passing the result to note.
void load_run(std::int32_t table, std::int32_t index, std::int32_t capacity, std::int32_t font,
              std::int32_t text) {
    note(velkor_jit_text_run_load_from(table, index, capacity, font, text));
}

}  // namespace

// The four font ids must be stored before load_assets runs, since it reads them from the globals
// on each load.
void load_fonts_and_assets() {
    velkor_state_scalar__ui_font = velkor_jit_load_font(kFontPath, 48);
    velkor_state_scalar__number_font = velkor_jit_load_font(kFontPath, 80);
    velkor_state_scalar__celebration_font = velkor_jit_load_font(kFontPath, 72);
    velkor_state_scalar__title_font = velkor_jit_load_font(kFontPath, 96);
    // A font id of 0 or below counts as a failed font load.
    const bool fonts_ok = velkor_state_scalar__ui_font > 0 && velkor_state_scalar__number_font > 0 &&
                          velkor_state_scalar__celebration_font > 0 && velkor_state_scalar__title_font > 0;
    load_assets();
    // Applied after load_assets because load_assets sets assets_loaded back to 1 at its start,
    // which would overwrite an earlier clear.
    if (!fonts_ok) velkor_state_scalar__assets_loaded = 0;
}

// Each font is read from its global at every call.
void load_assets() {
    // Starting from 1 lets a repeat call judge the current fonts afresh instead of keeping an
    // earlier failure.
    velkor_state_scalar__assets_loaded = 1;
    for (std::int32_t i = 0; i < kSpriteCount; ++i) load_sprite(kSpritesTable, i, kSpriteCount, kSpritePaths[i], 100);
    for (std::int32_t n = 0; n < kNumberRunCount; ++n) {
        // The numbers fill entries 0 to 30 of both text_runs (UI font) and number_runs (number
        // font); for n = 30 number_literal takes its fallback branch, which gives the same "30".
        load_run(kTextRunsTable, n, kTextRunCount, velkor_state_scalar__ui_font, number_literal(n));
        load_run(kNumberRunsTable, n, kNumberRunCount, velkor_state_scalar__number_font, number_literal(n));
    }
    // Runs over entries 31 to 104, reading kInterfaceTexts at 0 to 73.
    for (std::int32_t i = kFirstInterfaceText; i < kTextRunCount; ++i) {
        const std::int32_t text = kInterfaceTexts[i - kFirstInterfaceText];
        // Zero placeholders are skipped without calling note, so they neither load nor clear
        // assets_loaded.
        if (text != 0) load_run(kTextRunsTable, i, kTextRunCount, velkor_state_scalar__ui_font, text);
    }
    for (std::int32_t i = 0; i < kCelebrationRunCount; ++i) {
        load_run(kCelebrationRunsTable, i, kCelebrationRunCount, velkor_state_scalar__celebration_font,
                 kCelebrationTexts[i]);
    }
    for (std::int32_t i = 0; i < kBubbleSpriteCount; ++i) {
        load_sprite(kBubbleSpritesTable, i, kBubbleSpriteCount, kBubblePaths[i], 512);
    }
    for (std::int32_t i = 0; i < kTitleRunCount; ++i) {
        // For i = 11 title_letter_literal takes its fallback, which is the same last letter, so
        // all 12 entries load their own letter.
        load_run(kTitleRunsTable, i, kTitleRunCount, velkor_state_scalar__title_font, title_letter_literal(i));
    }
}

// Values outside 0 to 29 fall back to entry 30: n = -1 and n = 45 both give "30", as does n = 30
// itself.
std::int32_t number_literal(std::int32_t n) { return n >= 0 && n < 30 ? kNumberTexts[n] : kNumberTexts[30]; }

std::int32_t title_letter_literal(std::int32_t i) {
    // Indices outside 0 to 10 give the last letter: i = 11 and i = -3 both return
    // kTitleLetters[11], "O".
    return i >= 0 && i <= 10 ? kTitleLetters[i] : kTitleLetters[kTitleRunCount - 1];
}

}  // namespace velkor::game
