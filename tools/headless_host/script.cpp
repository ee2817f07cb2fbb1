// What the headless host plays: the scripted session, which reads the game's
// state to decide where to tap, and random taps from a seed.
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "game/game_codes.hpp"
#include "game/parent_gate.hpp"
#include "game/tutorial.hpp"
#include "runtime/common/splitmix64.hpp"
#include "session.hpp"
#include "tools/host_common/game_spots.hpp"

namespace headless {
namespace {

using namespace velkor::game;

// The places the script taps.
using host::kBigCard, host::kCardArea, host::kGateHold, host::kGoalBanner, host::kHelpButton, host::kMenu,
    host::kSettingsDone, host::kSliderY, host::kStartTutorial, host::kWebsiteButton, host::level_row, host::Spot;

// Frames a screen is kept before the script moves on, so its picture settles.
constexpr int kLook = 20;

// Drives one scripted session through a Session it only refers to, so the Script must not outlive
// it; each step returns false on the first thing that goes wrong and leaves the reason in
// `failure`.
class Script {
public:
    explicit Script(Session& session) : s_(session), g_(session.game()) {}

    // Idles until the condition holds; false (and the reason kept) after limit frames.
    bool wait(const std::function<bool()>& condition, int limit, const std::string& what) {
        // The condition is checked before each one-frame idle and once more after the last, so a
        // condition that comes true on frame `limit` still counts: with limit 30 it is checked 31
        // times over 30 frames.
        for (int i = 0; i < limit; ++i) {
            if (condition()) return true;
            s_.idle(1);
        }
        if (condition()) return true;
        failure = "waited " + std::to_string(limit) + " frames for " + what + " (the game shows " +
                  screen_key(g_) + ")";
        return false;
    }
    bool wait_screen(int screen, const std::string& what) {
        // Thirty frames is the budget for any screen change that follows a single tap.
        return wait([&] { return *g_.screen == screen; }, 30, what);
    }
    void tap(Spot spot) { s_.tap(spot.x, spot.y); }

    // The first unmatched card that does (or does not) match; -1 when none.
    int card(bool matching) const {
        // Only unmatched cards are considered (option_matched is zero), so a card already matched
        // is never tapped again.
        for (int i = 0; i < *g_.option_count; ++i) {
            if (g_.option_matched[i] == 0 && g_.matches(i) == matching) return i;
        }
        return -1;
    }
    void tap_card(int i) { s_.tap(g_.card_x(i), g_.card_y(i)); }

    bool tutorial() {
        bool mistake_made = false;
        // Each pass waits for the tutorial's pending instruction to finish, acts on the current
        // step, then idles two frames; the loop ends once the screen leaves the tutorial, or fails
        // after 61 passes.
        for (int steps = 0; *g_.screen == SCREEN_TUTORIAL; ++steps) {
            if (steps > 60) {
                failure = "the tutorial did not end after 60 steps";
                return false;
            }
            if (!wait([&] { return *g_.tutorial_pending == 0; }, 400, "the tutorial's instruction to end")) {
                return false;
            }
            switch (*g_.tutorial_step) {
                case TUTORIAL_STEP_BIG_CARD: tap(kBigCard); break;
                case TUTORIAL_STEP_RULE: tap(kGoalBanner); break;
                case TUTORIAL_STEP_ATTRIBUTE: tap(kBigCard); break;
                case TUTORIAL_STEP_CHOICES: tap(kCardArea); break;
                case TUTORIAL_STEP_YOUR_TURN:
                    // The wrong card is tapped once only, so the tutorial's "try again" path is
                    // covered and every later turn taps a matching card.
                    if (!mistake_made && card(false) >= 0) {
                        tap_card(card(false));  // a wrong card: "try again"
                        mistake_made = true;
                    } else if (card(true) >= 0) {
                        tap_card(card(true));
                    }
                    break;
                default:
                    // "YOU DID IT!": level 1 starts by itself.
                    if (!wait([&] { return *g_.screen != SCREEN_TUTORIAL; }, 700, "level 1 after the tutorial")) {
                        return false;
                    }
                    break;
            }
            s_.idle(2);
        }
        return true;
    }

    // One round at the current level: a mistake (a shake on level 1, a
    // reshuffle above), every match, the celebration and the next deal.
    bool round() {
        // A round counts as settled only while playing with no shuffle or shake running, so a
        // mistake's animation never overlaps the next tap.
        const auto still = [&] {
            return *g_.phase == PHASE_PLAYING && *g_.shuffle_ticks == 0 && *g_.shake_ticks == 0;
        };
        if (!wait(still, 400, "a round to play")) return false;
        s_.idle(kLook);
        if (card(false) >= 0) {
            // The revision is read before the wrong tap so a change shows a reshuffle: on level 1
            // the revision must stay put and shake_ticks be nonzero, above level 1 it must change.
            // For example, level 1 with an unchanged revision and shake_ticks 0 fails as "did not
            // shake the card".
            const std::int32_t reshuffles = *g_.shuffle_revision;
            tap_card(card(false));
            const bool reshuffled = *g_.shuffle_revision != reshuffles;
            if (reshuffled != (*g_.level > 1) || (!reshuffled && *g_.shake_ticks == 0)) {
                failure = "the mistake on level " + std::to_string(*g_.level) + " did not " +
                          (*g_.level > 1 ? "reshuffle the cards" : "shake the card");
                return false;
            }
            if (!wait(still, 60, "the mistake's animation to end")) return false;
        }
        // Matching cards are tapped three frames apart until the phase leaves playing; the
        // fourteenth pass fails, so at most thirteen taps are made.
        for (int taps = 0; *g_.phase == PHASE_PLAYING; ++taps) {
            const int i = card(true);
            if (i < 0 || taps > 12) {
                failure = "no matching card left to tap on level " + std::to_string(*g_.level);
                return false;
            }
            tap_card(i);
            s_.idle(3);
        }
        // Leaving play must mean the celebration; the wait then covers the celebration and the
        // next deal.
        if (*g_.phase != PHASE_CELEBRATING) {
            failure = "the last match did not start the celebration";
            return false;
        }
        return wait([&] { return *g_.phase == PHASE_PLAYING; }, 400, "the next round");
    }

    bool back_to_title() {
        s_.idle(kLook);
        tap(kMenu);
        return wait_screen(SCREEN_TITLE, "the title screen");
    }

    bool settings() {
        s_.idle(kLook);
        tap(kMenu);
        if (!wait([&] { return *g_.settings_open != 0; }, 30, "the settings overlay")) return false;
        s_.idle(kLook);
        // The two x positions are taken as 25 % and 50 % of the slider's track; only the final
        // value, 50, is checked.
        s_.tap(310, kSliderY);  // a quarter of the track: 25 %
        s_.idle(10);
        s_.tap(450, kSliderY);  // the middle: 50 %
        s_.idle(kLook);
        if (*g_.voice_volume != 50) {
            failure = "the slider set the voice volume to " + std::to_string(*g_.voice_volume) + ", not 50";
            return false;
        }
        tap(kSettingsDone);
        return wait([&] { return *g_.settings_open == 0; }, 30, "the settings overlay to close");
    }

    bool help_and_gate() {
        tap(kHelpButton);
        if (!wait_screen(SCREEN_HELP, "the help screen")) return false;
        s_.idle(kLook);
        tap(kWebsiteButton);
        if (!wait_screen(SCREEN_PARENT_GATE, "the grown-ups gate")) return false;
        s_.idle(kLook);
        // The hold lasts 15 frames longer than the gate asks for, so it ends with the gate
        // authorized rather than on its edge.
        constexpr int kHeld = kGateHoldTicks + 15;
        s_.hold(kGateHold.x, kGateHold.y, kHeld);
        if (*g_.gate_authorized != 1) {
            failure = "holding the gate's button for " + std::to_string(kHeld) + " frames did not authorize it";
            return false;
        }
        s_.idle(kLook);
        // Authorization alone does not leave the gate; a separate press after it opens the website
        // and returns to help.
        tap(kGateHold);  // a fresh press opens the website and closes the gate
        if (!wait_screen(SCREEN_HELP, "the gate to open the website and close")) return false;
        s_.note("the grown-ups gate opened the website");
        s_.idle(kLook);
        tap(kMenu);
        return wait_screen(SCREEN_TITLE, "the title screen after help");
    }

    // A level is entered from the title through its row, played for one round, and left back to
    // the title, so levels can follow one another.
    bool level(int level) {
        tap(level_row(level));
        if (!wait([&] { return *g_.screen == SCREEN_PLAY && *g_.level == level; }, 30,
                  "level " + std::to_string(level) + " to start")) {
            return false;
        }
        return round() && back_to_title();
    }

    bool run() {
        s_.idle(kLook);
        // Any other first screen means the preferences were not fresh, and nothing after it would
        // follow the script's order.
        if (*g_.screen != SCREEN_FIRST_RUN) {
            // The game skips its first-run screen for preferences that hold
            // the tutorial's status: an earlier run's.
            const char* folder = getenv("VELKOR_STORAGE_DIR");
            failure = "the game opened on " + screen_key(g_) +
                      ", not on first_run: the preferences in VELKOR_STORAGE_DIR (" +
                      (folder != nullptr ? folder : "") + ") are an earlier run's (tutorial status " +
                      std::to_string(*g_.tutorial_status) +
                      "); the scripted session needs fresh ones: leave VELKOR_STORAGE_DIR unset, or name an empty "
                      "folder";
            return false;
        }
        tap(kStartTutorial);
        if (!wait_screen(SCREEN_TUTORIAL, "the tutorial")) return false;
        if (!tutorial()) return false;
        if (*g_.tutorial_status != TUTORIAL_COMPLETED) {
            failure = "the tutorial ended with status " + std::to_string(*g_.tutorial_status) + ", not completed";
            return false;
        }
        if (!wait([&] { return *g_.screen == SCREEN_PLAY && *g_.level == 1; }, 30, "level 1")) return false;
        if (!round() || !back_to_title()) return false;
        if (!settings() || !help_and_gate()) return false;
        // Levels 2 to 4 are each entered from the title, matching the last three keys in
        // scripted_screens.
        for (int n = 2; n <= 4; ++n) {
            if (!level(n)) return false;
        }
        s_.idle(kLook);
        return true;
    }

    std::string failure;

private:
    Session& s_;
    const Game& g_;
};

// One seed gives one session.
struct Random : velkor::SplitMix64 {
    // The top 24 bits of next() divided by 2^24 give a fraction in [0, 1): bits 8388608 give 0.5,
    // so uniform(0, 900) gives 450. The result lies in [low, high).
    float uniform(float low, float high) {
        return low + (high - low) * static_cast<float>(next() >> 40) / static_cast<float>(1u << 24);
    }
    // For a positive n the result is in [0, n), taken as next() modulo n.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// Rectangles where the game has something to tap (x, y, width, height); half
// the random taps land in one of them, so a random session gets around.
constexpr float kTargets[][4] = {
    {730, 40, 130, 130},   {150, 920, 600, 200}, {250, 1230, 400, 150}, {70, 390, 500, 90},  {620, 390, 200, 90},
    {80, 500, 740, 250},   {80, 810, 740, 250},  {80, 1120, 740, 250},  {80, 1430, 740, 250}, {330, 230, 240, 330},
    {190, 680, 520, 180},  {30, 990, 840, 760},  {150, 940, 600, 180},  {220, 1200, 460, 150}, {150, 1470, 600, 180},
    {150, 900, 600, 240},  {250, 1280, 400, 160}, {150, 850, 600, 180}, {200, 1140, 500, 150}, {190, 1800, 520, 130},
};

}  // namespace

// The screen keys in the order run visits them.
std::vector<std::string> scripted_screens() {
    return {"first_run", "tutorial", "level_1", "celebration", "title", "settings",
            "help",      "gate",     "level_2", "level_3",     "level_4"};
}

std::string play_script(Session& session) {
    Script script(session);
    // An empty string means the whole script passed.
    return script.run() ? std::string() : script.failure;
}

void play_random(Session& session, std::uint64_t seed, long frames) {
    // Every draw comes from this one generator in a fixed order, so the same seed and frame count
    // replay the same session.
    Random random{seed};
    while (session.frames() < frames) {
        const long left = frames - session.frames();
        // Out of 100: 0 to 59 idle, 60 to 91 tap, 92 to 99 hold.
        const int action = random.below(100);
        // A position is drawn every time, even when replaced or unused, so the sequence of draws
        // does not depend on which action was chosen.
        float x = random.uniform(0, kCanvasWidth), y = random.uniform(0, kCanvasHeight);
        if (random.below(2) == 0) {
            const float* r = kTargets[random.below(static_cast<int>(std::size(kTargets)))];
            x = random.uniform(r[0], r[0] + r[2]);
            y = random.uniform(r[1], r[1] + r[3]);
        }
        // With fewer than two frames left only an idle is chosen, and idles and holds are capped
        // at the frames left: with 5 left and a draw of 10, idle(5) runs.
        if (action < 60 || left < 2) {
            session.idle(static_cast<int>(std::min<long>(left, 1 + random.below(30))));
        } else if (action < 92) {
            session.tap(x, y);
        } else {
            session.hold(x, y, static_cast<int>(std::min<long>(left, 2 + random.below(80))));
        }
    }
}

void play_steps(Session& session, std::span<const Step> steps) {
    for (const Step& step : steps) {
        // A step with a positive frame count idles that long; any other step is a tap at its x and
        // y.
        if (step.frames > 0) {
            session.idle(step.frames);
        } else {
            session.tap(step.x, step.y);
        }
    }
}

}  // namespace headless
