// From a native atlas snapshot to the planner's input: which pages hold a
// sprite that may not move, and the records of the sprites and pages that may.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "runtime/atlas/atlas_native_snapshot.hpp"
#include "runtime/atlas/atlas_placement.hpp"

namespace velkor {

// True when a page record may take part in a plan: it belongs to a group and
// its flags mark it as an ordinary page the library lets the planner rewrite.
bool native_atlas_page_plannable(const NativeAtlasPageV1& page);

// The snapshot's pages by index; a later record of one index replaces an
// earlier one.
std::map<std::uint32_t, const NativeAtlasPageV1*> native_atlas_pages_by_index(const NativeAtlasSnapshotV1& snapshot);

// The planner input for a snapshot: pinned pages left out. Nothing when the
// attempt gives up before planning (a resident on an unknown page, fewer than
// two movable pages or sprites, no pair between movable sprites, a byte sum
// that overflows).
std::optional<AtlasPlanInput> native_atlas_plan_input(const NativeAtlasSnapshotV1& snapshot);

}  // namespace velkor
