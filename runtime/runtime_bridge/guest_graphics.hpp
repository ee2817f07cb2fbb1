// Host side of the guest graphics calls: the per-thread embedded graphics host.
// The guest functions themselves are declared in velkor/graphics.h.
#pragma once

#include "velkor/export.h"
#include "velkor/graphics.h"

namespace velkor {

// Copies the table into the calling thread's slot, replacing what was there;
// a table whose load_sprite is null removes the host for this thread.
VELKOR_EXPORT void set_embedded_graphics_host(const EmbeddedGraphicsHost& host);
VELKOR_EXPORT bool embedded_graphics_host_is_set();

}  // namespace velkor
