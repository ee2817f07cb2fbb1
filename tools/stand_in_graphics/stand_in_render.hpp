// The stand-in's software renderer and sound capture: it rasterises submitted
// command frames into an RGBA canvas (rectangles, text through FreeType, SVG
// pictures through librsvg), redrawing only where a frame differs from the
// one before, and keeps the pushed sound for one WAV file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace stand_in_render {

// What the library's load calls learn, for drawing later. Paths are taken
// relative to the asset root when one is set.
void note_asset_root(const char* path);
void note_sprite(int handle, const char* path, int width, int height);
void note_font(int handle, const char* path, int size);
// A released sprite or font is no longer drawn, and what was kept of it goes.
void note_sprite_released(int handle);
void note_font_released(int handle);
void note_audio_format(int sample_rate, int channels);

// A rectangle of canvas pixels: columns [x0, x1) of rows [y0, y1).
struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// A few areas of the canvas: at most kMost, merged where they overlap or
// touch, and where there would be more, an area joins the one it grows
// least.
class Areas {
public:
    static constexpr int kMost = 8;

    void add(Area a);
    void set(Area a) {
        count_ = 0;
        add(a);
    }
    bool empty() const { return count_ == 0; }
    long long pixels() const;
    const Area* begin() const { return areas_.data(); }
    const Area* end() const { return areas_.data() + count_; }

private:
    std::array<Area, kMost> areas_{};
    int count_ = 0;
};

// Draws one frame when rendering is on; reads only within the frame's limits.
// Only what differs from the frame drawn last is drawn again: the returned
// areas hold every pixel that may have changed (none: no pixel did, or
// nothing was drawn).
Areas submit(const std::int32_t* commands, const float* floats, const std::uint8_t* bytes);
void push_audio(const float* samples, int frames);
// Keeps mixed voices for the recording, from sound frame `start` on (in the
// device's channels), as a pushed sound is kept.
void capture_at(std::uint64_t start, const float* samples, int frames);

// The width of text in the font as the renderer draws it (the sum of the
// glyphs' advances); false when rendering is off or the font cannot be read.
bool measure_text(int font, const char* text, float* width);

// For a library that draws every frame: from now on text is measured as it
// is drawn even while no canvas exists (the game lays out texts before its
// window is made), and a sprite's picture is rasterised as the sprite is
// loaded, so that the frame that first shows it does not wait for that.
void draw_always();
// Calls read(rgba, context) with the canvas, RGBA bytes, each row width * 4
// bytes after the one before, while nothing draws into it; false (read is not
// called) unless the canvas is width by height.
bool read_canvas(int width, int height, void (*read)(const std::uint8_t* rgba, void* context), void* context);

// Forgets every note, the canvas and the captured sound.
void reset();

}  // namespace stand_in_render

// Implemented by the stand-in library: the text of a cached-text handle.
bool stand_in_cached_text(int handle, std::string* text);
