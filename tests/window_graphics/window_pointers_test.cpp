// The pointers of each frame: no press or release is lost however many come
// between two frames (up to a bound), the contact the game acts on (pointer
// 0) is the one pressed first, what does not fit the record's eight slots is
// counted, what is kept stays bounded however many fingers and clicks come,
// and losing the focus drops every contact.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "velkor/input_record.h"
#include "window_pointers.hpp"

namespace {

using window_pointers::Pointers;
using window_pointers::Source;

constexpr Source kMouse{true, 0};

Source finger(std::int64_t id) { return {false, id}; }

// One frame's pointer as the game reads it.
struct Shown {
    std::int32_t id, down, went_down, went_up;
    float x, y;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{id " << s.id << " down " << s.down << " went down " << s.went_down << " went up " << s.went_up
               << " at " << s.x << "," << s.y << "}";
}

struct Frame {
    std::int32_t count = 0, dropped = 0;
    std::vector<Shown> pointers;
};

Frame next_frame(Pointers& p) {
    std::array<std::int32_t, HOST_I32_WORDS> words{};
    std::array<float, HOST_F32_WORDS> floats{};
    p.fill(words.data(), floats.data(), 900, 2000);
    Frame f{words[HOST_I32_POINTER_COUNT], words[HOST_I32_DROPPED_POINTERS], {}};
    for (int i = 0; i < f.count; ++i) {
        const std::int32_t* w = &words[HOST_I32_POINTERS + HOST_I32_POINTER_STRIDE * i];
        const float* x = &floats[HOST_F32_POINTER_STRIDE * i];
        f.pointers.push_back({w[HOST_POINTER_ID], w[HOST_POINTER_IS_DOWN], w[HOST_POINTER_WENT_DOWN],
                              w[HOST_POINTER_WENT_UP], x[HOST_POINTER_X], x[HOST_POINTER_Y]});
    }
    return f;
}

// A click whose press and release both came before the frame: the press
// shows in it, the release in the next, where it was released.
TEST(WindowPointers, PressAndReleaseBetweenTwoFramesShowInTurn) {
    Pointers p;
    p.press(kMouse, 240, 1010);
    p.release(kMouse, 242, 1012);
    const std::vector<Shown> expected[] = {
        {{0, 1, 1, 0, 240, 1010}},
        {{0, 0, 0, 1, 242, 1012}},
        {{0, 0, 0, 0, 242, 1012}},  // the mouse stays, hovering
    };
    for (const auto& pointers : expected) {
        const Frame f = next_frame(p);
        EXPECT_EQ(f.pointers, pointers);
    }
}

// Two clicks in one frame take four frames, in the order they came.
TEST(WindowPointers, EveryPressAndReleaseIsShownInOrder) {
    Pointers p;
    p.press(kMouse, 10, 10);
    p.release(kMouse, 10, 10);
    p.press(kMouse, 20, 20);
    p.release(kMouse, 20, 20);
    p.move(kMouse, 30, 30);
    const Shown expected[] = {
        {0, 1, 1, 0, 10, 10}, {0, 0, 0, 1, 10, 10}, {0, 1, 1, 0, 20, 20},
        {0, 0, 0, 1, 20, 20}, {0, 0, 0, 0, 30, 30},  // then where it moved to
    };
    for (const Shown& s : expected) {
        const Frame f = next_frame(p);
        ASSERT_EQ(f.count, 1);
        EXPECT_EQ(f.pointers[0], s);
    }
}

// A release of what is not pressed, or a second press of what is, is no
// event the game should see.
TEST(WindowPointers, ReleaseWithoutPressAndRepeatedPressAreIgnored) {
    Pointers p;
    p.release(finger(3), 5, 5);
    EXPECT_EQ(next_frame(p).count, 0);
    p.press(finger(3), 5, 5);
    p.press(finger(3), 6, 6);
    EXPECT_EQ(next_frame(p).pointers, (std::vector<Shown>{{1, 1, 1, 0, 5, 5}}));
    EXPECT_EQ(next_frame(p).pointers, (std::vector<Shown>{{1, 1, 0, 0, 5, 5}}));
}

// Pointer 0 is the contact pressed first; the hovering mouse comes after the
// fingers on the glass; a finger lifted is gone once its release was shown.
TEST(WindowPointers, TheFirstContactPressedIsPointerZero) {
    Pointers p;
    p.move(kMouse, 1, 1);
    p.press(finger(70), 100, 100);
    EXPECT_EQ(next_frame(p).pointers, (std::vector<Shown>{{1, 1, 1, 0, 100, 100}, {0, 0, 0, 0, 1, 1}}));
    p.press(kMouse, 2, 2);
    p.press(finger(71), 200, 200);
    EXPECT_EQ(next_frame(p).pointers,
              (std::vector<Shown>{{1, 1, 0, 0, 100, 100}, {0, 1, 1, 0, 2, 2}, {2, 1, 1, 0, 200, 200}}));
    p.release(finger(70), 100, 100);
    p.leave(kMouse);
    EXPECT_EQ(next_frame(p).pointers,
              (std::vector<Shown>{{1, 0, 0, 1, 100, 100}, {0, 1, 0, 0, 2, 2}, {2, 1, 0, 0, 200, 200}}));
    EXPECT_EQ(next_frame(p).pointers, (std::vector<Shown>{{0, 1, 0, 0, 2, 2}, {2, 1, 0, 0, 200, 200}}));
}

TEST(WindowPointers, ContactsBeyondEightAreCountedAsDropped) {
    Pointers p;
    for (int i = 0; i < 11; ++i) p.press(finger(i), static_cast<float>(i), 0);
    const Frame f = next_frame(p);
    EXPECT_EQ(f.count, 8);
    EXPECT_EQ(f.dropped, 3);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.pointers[static_cast<std::size_t>(i)].x, static_cast<float>(i));
}

// A finger whose release never came (it went to another window) is dropped
// when the window loses the focus, with the mouse: the next touch is pointer
// 0 and its tap reaches the game. Without the focus loss, the stuck finger
// stays pointer 0.
TEST(WindowPointers, LosingTheFocusDropsAFingerWhoseReleaseWasLost) {
    Pointers p;
    p.press(finger(5), 100, 100);
    p.move(kMouse, 1, 1);
    next_frame(p);
    p.press(finger(6), 300, 300);
    p.release(finger(6), 300, 300);
    EXPECT_EQ(next_frame(p).pointers[0], (Shown{1, 1, 0, 0, 100, 100})) << "the stuck finger is pointer 0";
    next_frame(p);
    p.drop_all();
    const Frame dropped = next_frame(p);
    EXPECT_EQ(dropped.count, 0);
    EXPECT_EQ(dropped.dropped, 0);
    p.press(finger(7), 450, 500);
    p.release(finger(7), 450, 500);
    EXPECT_EQ(next_frame(p).pointers, (std::vector<Shown>{{3, 1, 1, 0, 450, 500}}));
    EXPECT_EQ(next_frame(p).pointers, (std::vector<Shown>{{3, 0, 0, 1, 450, 500}}));
    // The lost finger's release, coming late, is no event.
    p.release(finger(5), 100, 100);
    EXPECT_EQ(next_frame(p).count, 0);
}

// Fingers that come faster than frames and are never released, 64 new ones
// a frame for ten seconds, are kept up to a bound: each frame shows eight
// and counts as dropped only the rest of the few it keeps.
TEST(WindowPointers, AFloodOfFingersIsBounded) {
    Pointers p;
    std::int64_t id = 0;
    for (int frame = 0; frame < 600; ++frame) {
        for (int k = 0; k < 64; ++k) p.press(finger(++id), static_cast<float>(k), static_cast<float>(frame));
        const Frame f = next_frame(p);
        ASSERT_EQ(f.count, 8) << "frame " << frame;
        ASSERT_EQ(f.dropped, static_cast<std::int32_t>(Pointers::kMostContacts) - 8) << "frame " << frame;
    }
}

// Presses and releases that come faster than frames wait at most
// kMostPending to be shown, still alternating: a thousand clicks between two
// frames are over within a few frames and leave the mouse up.
TEST(WindowPointers, AFloodOfClicksIsBounded) {
    Pointers p;
    for (int i = 0; i < 1000; ++i) {
        p.press(kMouse, 10, 10);
        p.release(kMouse, 10, 10);
    }
    std::int32_t last_down = 0;
    int edges = 0;
    for (int frame = 0; frame < static_cast<int>(Pointers::kMostPending) + 2; ++frame) {
        const Frame f = next_frame(p);
        ASSERT_EQ(f.count, 1);
        const Shown& s = f.pointers[0];
        if (s.went_down || s.went_up) {
            ++edges;
            EXPECT_NE(s.down, last_down) << "frame " << frame << ": a press or release that changes nothing";
            EXPECT_EQ(s.went_down, s.down);
        }
        last_down = s.down;
    }
    EXPECT_LE(edges, static_cast<int>(Pointers::kMostPending));
    EXPECT_EQ(last_down, 0) << "the mouse stayed down after its last release";
}

// Motion shows as the change since the last frame, and positions normalised
// by the canvas.
TEST(WindowPointers, MotionAndNormalisedPositions) {
    Pointers p;
    p.press(finger(1), 450, 500);
    std::array<std::int32_t, HOST_I32_WORDS> words{};
    std::array<float, HOST_F32_WORDS> floats{};
    p.fill(words.data(), floats.data(), 900, 2000);
    p.move(finger(1), 460, 480);
    p.fill(words.data(), floats.data(), 900, 2000);
    EXPECT_EQ(floats[HOST_POINTER_DX], 10.0f);
    EXPECT_EQ(floats[HOST_POINTER_DY], -20.0f);
    EXPECT_FLOAT_EQ(floats[HOST_POINTER_X_NORMALIZED], 460.0f / 900.0f);
    EXPECT_FLOAT_EQ(floats[HOST_POINTER_Y_NORMALIZED], 480.0f / 2000.0f);
}

}  // namespace
