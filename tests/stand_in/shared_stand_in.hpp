// The stand-in as this program's tests reach it: one copy for the whole
// program, never closed. Its picture renderer registers its types with GLib
// once per process, and a copy loaded after an earlier one was closed would
// register them again and abort.
#pragma once

#include "runtime_bridge/stand_in.hpp"

inline const StandIn& shared_stand_in() {
    static const StandIn* const copy = new StandIn;
    return *copy;
}
