// Removes a folder through the descriptor it was opened, checked and locked
// with, never by looking its path up again and never following a link: a
// folder swapped in under its name is never emptied. Async-signal-safe (plain
// system calls, no allocation, a fixed buffer per level), so that a signal
// handler may call it on descriptors opened beforehand.
#pragma once

namespace headless {

// Folders below the removed one are entered this many levels deep at most; a
// preference folder holds <namespace>/<key> files.
constexpr int kRemovalDepth = 6;

// Empties the open folder `folder` and all below it, leaving `last` (an entry
// of its own, or null) for the end, then removes `last` and the folder itself:
// from the open folder `parent`, under `name`, and only while that name still
// is this folder (its device and inode). False when anything is left.
bool remove_folder(int parent, const char* name, int folder, const char* last);

// Whether `name` in the open folder `parent` still is the open folder `folder`.
bool still_named(int parent, const char* name, int folder);

}  // namespace headless
