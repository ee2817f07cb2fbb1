// The stand-in's software renderer and sound capture: it rasterises submitted
// command frames into an RGBA canvas (rectangles, text through FreeType, SVG
// pictures through librsvg) and keeps the pushed sound for one WAV file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace stand_in_render {

// What the library's load calls learn, for drawing later. Paths are taken
// relative to the asset root when one is set.
void note_asset_root(const char* path);
void note_sprite(int handle, const char* path, int width, int height);
void note_font(int handle, const char* path, int size);
void note_audio_format(int sample_rate, int channels);

// Draws one frame when rendering is on; reads only within the frame's limits.
void submit(const std::int32_t* commands, const float* floats, const std::uint8_t* bytes);
void push_audio(const float* samples, int frames);

// The width of text in the font as the renderer draws it (the sum of the
// glyphs' advances); false when rendering is off or the font cannot be read.
bool measure_text(int font, const char* text, float* width);

// Forgets every note, the canvas and the captured sound.
void reset();

}  // namespace stand_in_render

// Implemented by the stand-in library: the text of a cached-text handle.
bool stand_in_cached_text(int handle, std::string* text);
