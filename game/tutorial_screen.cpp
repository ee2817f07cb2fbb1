// The tutorial screen: the play screen underneath, the step's highlight and
// instruction, REPLAY VOICE, and the exit dialog when it is shown.
#include <cstdint>

#include "game/assets.hpp"
#include "game/draw_widgets.hpp"
#include "game/game_record.hpp"
#include "game/screens.hpp"
#include "game/tutorial.hpp"

namespace velkor::game {
namespace {

// The instruction of each step; step 2's depends on the goal.
std::int32_t instruction(std::int32_t step) {
    switch (step) {
        case TUTORIAL_STEP_BIG_CARD:
            return text::kLookAtTheBigCard;
        case TUTORIAL_STEP_RULE:
            return text::kLookAtTheGoal;
        case TUTORIAL_STEP_ATTRIBUTE:
            // The goal value is added as an offset, so the three look-at-its texts must stay
            // consecutive in goal order. Any goal other than color or shape shows the number text.
            return text::kLookAtItsColor + (g::goal == GOAL_COLOR || g::goal == GOAL_SHAPE ? g::goal : GOAL_NUMBER);
        case TUTORIAL_STEP_CHOICES:
            return text::kCompareTheLittleCards;
        case TUTORIAL_STEP_YOUR_TURN:
            return text::kTapTheGlowingCards;
        default:
            return text::kYouDidIt;
    }
}

// The glow rectangles for the big card and the banner are the same rectangles that tutorial_tap
// tests, so the glow marks where a tap advances the step. The done step draws no glow.
void highlight(std::int32_t step) {
    switch (step) {
        case TUTORIAL_STEP_BIG_CARD:
            draw_glow(330, 230, 240, 330);
            break;
        case TUTORIAL_STEP_RULE:
            draw_glow(190, 680, 520, 180);
            break;
        case TUTORIAL_STEP_ATTRIBUTE:
            highlight_goal_attribute(g::goal, 330, 230, 240, 330);
            break;
        case TUTORIAL_STEP_CHOICES:
            highlight_attribute_on_unmatched();
            break;
        case TUTORIAL_STEP_YOUR_TURN:
            glow_matching_cards();
            break;
        default:
            break;
    }
}

// The keep-learning and exit rectangles match the two confirm tests in tutorial_tap. The thin bar
// under the exit text is drawn as a line, not as a button.
void exit_dialog() {
    draw_panel(70, 690, 760, 760, 1.0f, 0.99f, 0.97f, 1.0f);
    draw_text_run_centered(text::kExitTutorial, 100, 730, 700, 100, palette::kDarkText);
    const Colour blue = palette::kAccentBlue;
    draw_button(150, 850, 600, 180, blue.red, blue.green, blue.blue);
    draw_text_run_centered(text::kKeepLearning, 150, 850, 600, 180, palette::kWhite);
    draw_text_run_centered(text::kExitTutorial, 200, 1140, 500, 150, palette::kSlate);
    draw_rounded_rect(250, 1270, 400, 6, 3, palette::kMutedGrey);
}

}  // namespace

void render_tutorial_screen() {
    // The play screen is drawn first and the overlays after it, with the exit dialog last so that
    // it covers everything. The replay panel uses the same rectangle that tutorial_tap tests.
    render_play_screen();
    const std::int32_t step = g::tutorial_step;
    highlight(step);
    draw_text_run_centered(instruction(step), 80, 875, 740, 100, palette::kDarkText);
    draw_panel(190, 1800, 520, 130, 1, 1, 1, 1);
    draw_text_run_centered(text::kReplayVoice, 190, 1800, 520, 130, palette::kAccentBlue);
    if (g::tutorial_exit_confirm != 0) exit_dialog();
}

}  // namespace velkor::game
