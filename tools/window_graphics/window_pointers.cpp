// Contacts, their pending presses and releases, and the pointer slots of a frame.
#include "window_pointers.hpp"

#include <algorithm>

#include "velkor/input_record.h"

namespace window_pointers {

// Linear search by source; null when the source has no contact.
Pointers::Contact* Pointers::find(Source source) {
    for (Contact& c : contacts_) {
        if (c.source == source) return &c;
    }
    return nullptr;
}

// An existing contact keeps its position. When the list is full, the oldest contact is dropped
// with its pending edges. The mouse is always id 0, while each new finger contact takes the next
// id, so a finger seen again after its contact was erased gets a new id. A new contact starts with
// its shown and live positions equal, so its first dx is 0.
Pointers::Contact& Pointers::find_or_add(Source source, float x, float y) {
    if (Contact* c = find(source)) return *c;
    if (contacts_.size() >= kMostContacts) contacts_.erase(contacts_.begin());
    Contact& c = contacts_.emplace_back();
    c.source = source;
    c.id = source.mouse ? 0 : next_finger_id_++;
    c.x = c.live_x = x;
    c.y = c.live_y = y;
    return c;
}

// down_after is the state once every queued edge has been taken. Because presses and releases
// alternate, a full queue drops its last edge instead of adding the new one, and the queue still
// ends in the state down_after records.
void Pointers::queue(Contact& c, bool down, float x, float y) {
    c.down_after = down;
    if (c.pending.size() < kMostPending) {
        c.pending.push_back({down, x, y});
    } else {
        c.pending.pop_back();
    }
    c.live_x = x;
    c.live_y = y;
}

// A press while the contact is already down after its pending edges is ignored.
void Pointers::press(Source source, float x, float y) {
    Contact& c = find_or_add(source, x, y);
    if (source.mouse) c.hovering = true;
    if (!c.down_after) queue(c, true, x, y);
}

// A release of an unknown or already-up source is ignored.
void Pointers::release(Source source, float x, float y) {
    Contact* c = find(source);
    if (c != nullptr && c->down_after) queue(*c, false, x, y);
}

void Pointers::move(Source source, float x, float y) {
    Contact* c = find(source);
    if (c == nullptr && !source.mouse) return;  // a finger counts from its press
    if (c == nullptr) c = &find_or_add(source, x, y);
    c->live_x = x;
    c->live_y = y;
    if (source.mouse) c->hovering = true;
}

// A contact that is down stays listed through down, whether it hovers or not.
void Pointers::leave(Source source) {
    if (Contact* c = find(source)) c->hovering = false;
}

// All contacts and pending edges are dropped with no went_up reported.
void Pointers::drop_all() { contacts_.clear(); }

// Each call takes at most one pending edge per contact, so a press and a release between two
// frames show as went_down in one frame and went_up in the next. Without an edge, the position
// follows the live one. dx and dy are measured from the position reported last.
void Pointers::fill(std::int32_t* words, float* floats, float canvas_width, float canvas_height) {
    std::vector<Contact*>& shown = shown_;
    shown.clear();
    for (Contact& c : contacts_) {
        const float last_x = c.x, last_y = c.y;
        c.went_down = c.went_up = false;
        if (c.pending.empty()) {
            c.x = c.live_x;
            c.y = c.live_y;
        } else {
            const Edge edge = c.pending.front();
            c.pending.pop_front();
            c.down = edge.down;
            (edge.down ? c.went_down : c.went_up) = true;
            // presses_ numbers the presses, which gives the order for the sort below.
            if (edge.down) c.pressed = ++presses_;
            c.x = edge.x;
            c.y = edge.y;
        }
        c.dx = c.x - last_x;
        c.dy = c.y - last_y;
        if (c.down || c.went_up || c.hovering) shown.push_back(&c);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Contact* a, const Contact* b) {
        // Touching contacts first, by press order; then the hovering mouse.
        const bool ta = a->down || a->went_up, tb = b->down || b->went_up;
        if (ta != tb) return ta;
        return ta && a->pressed < b->pressed;
    });
    // Only HOST_MAX_POINTERS slots are written; the rest are counted as dropped.
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(shown.size(), HOST_MAX_POINTERS));
    words[HOST_I32_POINTER_COUNT] = count;
    words[HOST_I32_DROPPED_POINTERS] = static_cast<std::int32_t>(shown.size()) - count;
    for (std::int32_t i = 0; i < count; ++i) {
        const Contact& c = *shown[static_cast<std::size_t>(i)];
        std::int32_t* w = words + HOST_I32_POINTERS + HOST_I32_POINTER_STRIDE * i;
        float* f = floats + HOST_F32_POINTER_STRIDE * i;
        w[HOST_POINTER_ID] = c.id;
        w[HOST_POINTER_IS_DOWN] = c.down ? 1 : 0;
        w[HOST_POINTER_WENT_DOWN] = c.went_down ? 1 : 0;
        w[HOST_POINTER_WENT_UP] = c.went_up ? 1 : 0;
        f[HOST_POINTER_X] = c.x;
        f[HOST_POINTER_Y] = c.y;
        f[HOST_POINTER_DX] = c.dx;
        f[HOST_POINTER_DY] = c.dy;
        f[HOST_POINTER_X_NORMALIZED] = canvas_width > 0 ? c.x / canvas_width : 0.0f;
        f[HOST_POINTER_Y_NORMALIZED] = canvas_height > 0 ? c.y / canvas_height : 0.0f;
    }
    // A finger that went up is erased right after the frame that reports it. The mouse stays while
    // it hovers.
    std::erase_if(contacts_, [](const Contact& c) { return !c.down && c.pending.empty() && !c.hovering; });
}

}  // namespace window_pointers
