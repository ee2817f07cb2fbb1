// The native atlas snapshot written out as JSON, for looking at what the
// library reported.
#pragma once

#include <string>

#include "runtime/atlas/atlas_native_snapshot.hpp"

namespace velkor {

// The snapshot as one line of JSON, every record before any filtering.
std::string native_atlas_snapshot_json(const NativeAtlasSnapshotV1& snapshot);

// Writes native_atlas_snapshot_json to `path`, creating or truncating it. A
// file that cannot be written is left alone: the caller goes on without it.
void write_native_atlas_snapshot_file(const char* path, const NativeAtlasSnapshotV1& snapshot);

}  // namespace velkor
