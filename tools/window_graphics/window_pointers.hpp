// The pointers the game sees each frame: the mouse and each touch finger as a
// contact. Every press and release is kept until a frame shows it, and a
// frame shows at most one of them per contact: a press and a release that
// both came between two frames show as a press in the first frame and the
// release in the next, so the game, which acts on the release, still gets the
// tap (a double click within one frame takes four frames).
//
// Pointer slots, at most 8: contacts that are down or went up, oldest press
// first (pointer 0 is the one the game acts on), then the mouse hovering
// without a button. Ids: the mouse 0, fingers count up from 1.
//
// What is kept is bounded, since a release can be lost (the window lost the
// focus, or the touch system never sent it) and fingers can come faster than
// frames: at most kMostContacts contacts, the one that came first going for a
// new one, and at most kMostPending presses and releases waiting per contact.
// Losing the focus drops every contact: a finger whose release went to
// another window would otherwise stay pointer 0, and the game would act on
// no other.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace window_pointers {

// Which contact an event belongs to.
struct Source {
    bool mouse = true;
    std::int64_t finger = 0;  // the touch system's finger id
    bool operator==(const Source&) const = default;
};

class Pointers {
public:
    static constexpr std::size_t kMostContacts = 16;
    static constexpr std::size_t kMostPending = 8;

    // Events in the order they came, positions in logical units. A press of a
    // contact that is already down, or a release of one that is up, is
    // ignored. The mouse hovers (is a pointer without a button) from its
    // first motion until it leaves the window.
    void press(Source source, float x, float y);
    void release(Source source, float x, float y);
    void move(Source source, float x, float y);
    void leave(Source source);
    // The window lost the input focus: every contact goes, without a
    // release (the game sees no tap), with what it had waiting.
    void drop_all();

    // Writes this frame's pointers into the input record (the pointer count,
    // the dropped count and the pointer words of host_i32, the pointer floats
    // of host_f32; positions normalised by the canvas size), then forgets
    // the contacts that ended.
    void fill(std::int32_t* words, float* floats, float canvas_width, float canvas_height);

private:
    struct Edge {
        bool down;
        float x, y;
    };
    struct Contact {
        Source source;
        std::int32_t id;
        bool down = false;          // as the last frame showed it
        bool down_after = false;    // once every pending edge is shown
        bool hovering = false;      // the mouse within the window
        std::uint64_t pressed = 0;  // order of the press shown last
        float x = 0, y = 0;         // shown last
        float live_x = 0, live_y = 0;
        std::deque<Edge> pending;
        bool went_down = false, went_up = false;  // in the frame being filled
        float dx = 0, dy = 0;
    };

    Contact* find(Source source);
    Contact& find_or_add(Source source, float x, float y);
    // Queues a press or release; past kMostPending it cancels the one queued
    // last instead, which is its opposite, so the edges still alternate.
    static void queue(Contact& c, bool down, float x, float y);

    std::vector<Contact> contacts_;
    std::vector<Contact*> shown_;  // this frame's slots, kept to reuse its memory
    std::int32_t next_finger_id_ = 1;
    std::uint64_t presses_ = 0;
};

}  // namespace window_pointers
