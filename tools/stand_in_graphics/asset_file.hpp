// The one opener through which the runtime library reads an asset (font,
// picture, sound file): only a regular file is read, and only up to a size
// the caller states, so an asset folder that holds a FIFO, a device or a huge
// file cannot stall or swamp the host. Nothing is left open afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace stand_in_render {

// The bytes of a regular file of at most max_bytes, or an empty `bytes` and a
// one-line `error` naming the path and why ("not a regular file", "larger
// than N bytes", errno text).
struct AssetBytes {
    std::vector<unsigned char> bytes;
    std::string error;
};

// Opens without blocking and without becoming the controlling terminal, looks
// at the opened file (so what is judged is what is read), refuses anything
// but a regular file, then reads it whole, through short reads and EINTR. A
// file that grows past max_bytes while it is read is refused too.
AssetBytes read_asset_file(const std::string& path, std::size_t max_bytes);

// An asset for the library's own use: read_asset_file, except that after
// stop_asset_loads() every load is refused ("loading stopped") without
// reading, and that each refusal is said once per line on standard error,
// "<library>: left out <path>: <why>", since the game goes on without it.
AssetBytes load_asset(const std::string& path, std::size_t max_bytes);
// Says once on standard error that an asset was left out (load_asset's line),
// for a refusal found after reading: `error` names the path and why.
void say_left_out(const std::string& error);
// Makes the state that load_asset and say_left_out keep. A thread of the
// library's own that loads assets is owned by a static object: that object
// calls this before it starts the thread, so the state is destroyed after the
// object has stopped the thread (statics go in the reverse order of their
// making), when the library is unloaded or the process ends.
void prepare_asset_loads();

// Refuses every later load_asset (async-signal-safe: a host's stop signal
// handler calls it, so that a stop during loading does not wait for every
// asset) until resume_asset_loads(), which a host's new asset root calls.
void stop_asset_loads();
void resume_asset_loads();

}  // namespace stand_in_render
