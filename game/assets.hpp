// Asset loading: the font at four sizes, the sprites and every cached text run,
// loaded once at start-up into the game's tables; and the tables' ids and the
// fixed entry numbers by which the screens name their texts.
#pragma once

#include <cstdint>

#include "runtime/common/fnv1a.hpp"

namespace velkor::game {

// Name ids of the loaded tables.
inline constexpr std::int32_t kSpritesTable = name_id("sprites");
inline constexpr std::int32_t kBubbleSpritesTable = name_id("bubble_sprites");
inline constexpr std::int32_t kTextRunsTable = name_id("text_runs");
inline constexpr std::int32_t kNumberRunsTable = name_id("number_runs");
inline constexpr std::int32_t kCelebrationRunsTable = name_id("celebration_runs");
inline constexpr std::int32_t kTitleRunsTable = name_id("title_runs");

inline constexpr std::int32_t kSpriteCount = 32;
inline constexpr std::int32_t kBubbleSpriteCount = 4;
inline constexpr std::int32_t kTextRunCount = 105;
inline constexpr std::int32_t kNumberRunCount = 31;
inline constexpr std::int32_t kCelebrationRunCount = 2;
inline constexpr std::int32_t kTitleRunCount = 12;

// Sprite entries after the 30 shape pictures, and the bubble colours.
inline constexpr std::int32_t kColorGoalIconSprite = 30;
inline constexpr std::int32_t kShapeGoalIconSprite = 31;
inline constexpr std::int32_t kBubbleRed = 0;
inline constexpr std::int32_t kBubbleGreen = 1;
inline constexpr std::int32_t kBubbleBlue = 2;
inline constexpr std::int32_t kBubbleYellow = 3;

// Entries of text_runs. 0 to 30 are the numbers "0" to "30"; the screens add
// to some of these (match-by texts + goal, look-at-its texts + goal, help rows).
namespace text {
inline constexpr std::int32_t kTitle = 31;
inline constexpr std::int32_t kChooseALevel = 32;
inline constexpr std::int32_t kLevel = 33;
inline constexpr std::int32_t kStartHere = 34;
inline constexpr std::int32_t kShuffleMistakes = 35;
inline constexpr std::int32_t kExtraOptions = 36;
inline constexpr std::int32_t kNineChoices = 37;
inline constexpr std::int32_t kHundred = 38;
inline constexpr std::int32_t kPercent = 39;
inline constexpr std::int32_t kSettings = 40;
inline constexpr std::int32_t kVoiceOver = 41;
inline constexpr std::int32_t kDone = 42;
inline constexpr std::int32_t kMatchByColor = 43;
inline constexpr std::int32_t kMatchByShape = 44;
inline constexpr std::int32_t kMatchByNumber = 45;
inline constexpr std::int32_t kGreatJob = 46;
inline constexpr std::int32_t kNextIn = 47;
inline constexpr std::int32_t kOneTwoThree = 48;
inline constexpr std::int32_t kMenu = 49;
inline constexpr std::int32_t kRound = 50;
inline constexpr std::int32_t kHelp = 51;
inline constexpr std::int32_t kHowToPlay = 52;
inline constexpr std::int32_t kHelpRowFirst = 53;  // four rows, 53 to 56
inline constexpr std::int32_t kWebsiteButton = 57;
inline constexpr std::int32_t kForGrownUps = 58;
inline constexpr std::int32_t kHoldTheButtonBelow = 59;
inline constexpr std::int32_t kHoldToOpen = 60;
inline constexpr std::int32_t kCancel = 61;
inline constexpr std::int32_t kOpensExternalWebsite = 62;
inline constexpr std::int32_t kReleasedReady = 64;
inline constexpr std::int32_t kTapToOpen = 65;
inline constexpr std::int32_t kForGrownUpsGate = 67;
inline constexpr std::int32_t kLearnToPlay = 86;
inline constexpr std::int32_t kStartTutorial = 87;
inline constexpr std::int32_t kSkipForNow = 88;
inline constexpr std::int32_t kLookAtTheBigCard = 89;
inline constexpr std::int32_t kCheckTheRule = 90;
inline constexpr std::int32_t kLookAtAllTheChoices = 91;
inline constexpr std::int32_t kFindEveryMatch = 92;
inline constexpr std::int32_t kReplayVoice = 93;
inline constexpr std::int32_t kKeepLearning = 94;
inline constexpr std::int32_t kExitTutorial = 95;
inline constexpr std::int32_t kYourTurn = 96;
inline constexpr std::int32_t kYouDidIt = 97;
inline constexpr std::int32_t kTapToContinue = 98;
inline constexpr std::int32_t kLookAtTheGoal = 99;
inline constexpr std::int32_t kLookAtItsColor = 100;  // + goal
inline constexpr std::int32_t kCompareTheLittleCards = 103;
inline constexpr std::int32_t kTapTheGlowingCards = 104;
}  // namespace text

// Loads the four fonts, then everything else; called once by start-up.
void load_fonts_and_assets();
// Loads the sprites and text runs with the current fonts; assets_loaded ends 1
// only when every load succeeded.
void load_assets();
// Literal ids of the number texts ("30" outside 0..29) and the title letters
// (the last letter outside 0..10).
std::int32_t number_literal(std::int32_t n);
std::int32_t title_letter_literal(std::int32_t i);

}  // namespace velkor::game
