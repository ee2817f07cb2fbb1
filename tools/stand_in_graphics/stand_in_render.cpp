// The stand-in's software renderer and sound capture: submitted command frames
// become an RGBA canvas (written as PNG on request), pushed sound one WAV file.
//
// A frame is first read into items (rectangles, text runs, sprites), each with
// the bytes that decide its pixels and the canvas area it may change. When it
// starts from the same clear colour as the frame drawn before, the two item
// lists are compared and only the areas around items that differ are drawn
// again, clipped: a pixel outside them is covered by the same items in the
// same order, so it keeps its value. Drawing reuses its buffers: no allocation
// per frame once glyphs and pictures are cached.
#include "stand_in_render.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_file.hpp"
#include "glyph_cache.hpp"
#include "library_sound.hpp"
#include "picture_cache.hpp"
#include "pixel_blend.hpp"
#include "stand_in_graphics.h"
#include "velkor/command_frame.h"
#include "whole_file.hpp"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using stand_in_render::Area;
using stand_in_render::Areas;
using stand_in_render::Glyph;
using stand_in_render::GlyphCache;
using stand_in_render::Over;
using stand_in_render::OverTable;
using stand_in_render::PictureCache;
using stand_in_render::Rgba;
using stand_in_render::Tinted;
using stand_in_render::WholeFile;

struct FontNote {
    std::string path;
    int size;
};

// A pushed sound and the sound frame it starts at.
struct Sound {
    std::uint64_t start;
    std::vector<float> samples;  // interleaved, finite
};

// One rectangle or text run of a drawn frame, kept for tests.
struct KeptItem {
    int kind;
    float box[4];  // left, top, right, bottom
    Rgba colour;
    std::string text;
};

// One item of a frame: its kind, the canvas pixels it may change (clipped to
// the canvas; empty when it draws nothing) and its key, the bytes in the
// frame's key buffer that decide what it draws:
//   rectangle  its 8 floats (x, y, width, height, red, green, blue, alpha)
//   text run   font (int32), 6 floats (x, y, red, green, blue, alpha), text
//   sprite     handle (int32), tint (uint32), its instance floats
struct Item {
    int kind;
    Area box;
    std::uint32_t at, length;
};

struct FrameItems {
    bool cleared = false;  // the frame starts from its clear colour
    std::uint32_t clear = 0;
    std::vector<Item> items;
    std::vector<std::uint8_t> keys;
};

constexpr std::size_t kTextKeyAt = 4 + 6 * sizeof(float);
constexpr int kSpriteFloats = GFX_SPRITE_INSTANCE_FLOAT_STRIDE;

long long pixels(Area a) { return a.empty() ? 0 : static_cast<long long>(a.x1 - a.x0) * (a.y1 - a.y0); }

Area bounds(Area a, Area b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Area{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool touch(Area a, Area b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

Area intersect(Area a, Area b) {
    return Area{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The colour of a text run at each coverage byte of its glyphs.
struct CoverTable {
    Rgba colour;
    std::array<Over, 256> over;
};

struct Renderer {
    std::string asset_root;
    std::map<int, FontNote> fonts;
    GlyphCache glyphs;
    PictureCache pictures;

    int canvas_width = 0;
    int canvas_height = 0;
    // Pixels of straight RGBA bytes in that order in memory, alpha always 255:
    // a quarter of the memory that floats took, so a frame costs a quarter of
    // the stores, and the bytes go to a PNG or a window texture as they are.
    std::vector<std::uint32_t> canvas;
    unsigned frames = 0;
    bool drawing = true;  // false: submissions are not drawn
    bool draws_always = false;  // text is measured as drawn even without a canvas; pictures made at load
    bool keep_items = false;
    std::vector<std::vector<KeptItem>> kept;  // per drawn frame while keep_items

    // The frame the canvas shows, when it is that frame drawn over its clear
    // colour (shown_valid), and the frame being drawn.
    FrameItems shown, next;
    bool shown_valid = false;

    // Reused while drawing.
    std::vector<std::uint32_t> row;  // a canvas row of row_pixel
    std::uint32_t row_pixel = 0;
    std::vector<Area> group;   // rectangles filled together
    std::vector<int> columns;  // picture column per canvas column of a sprite
    std::string text;
    std::optional<std::pair<Over, OverTable>> rect_over;  // the see-through fill's table, by colour
    std::optional<CoverTable> cover;

    bool audio_capture = false;
    int sample_rate = 48000;
    int channels = 2;
    long long clock_ticks = 0;  // the host's clock
    int clock_hz = 0;           // 0: never set
    std::vector<Sound> sounds;  // in the order pushed
};

std::mutex& renderer_mutex() {
    static std::mutex m;
    return m;
}

std::optional<Renderer>& renderer_slot() {
    static std::optional<Renderer> r{std::in_place};
    return r;
}

Renderer& renderer() { return *renderer_slot(); }

inline std::uint32_t* pixel_at(Renderer& r, int x, int y) {
    return &r.canvas[static_cast<std::size_t>(y) * r.canvas_width + x];
}

inline std::uint8_t* bytes_of(std::uint32_t* pixel) { return reinterpret_cast<std::uint8_t*>(pixel); }

// Pixel (x, y) is covered when its centre lies inside the rectangle.
void pixel_span(float from, float length, int limit, int* first, int* end) {
    const double lo = std::ceil(static_cast<double>(from) - 0.5);
    const double hi = std::ceil(static_cast<double>(from) + static_cast<double>(length) - 0.5);
    *first = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(limit)));
    *end = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(limit)));
}

bool finite_all(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// Stores the pixel in columns [x0, x1) of row y: copied from a row of it,
// which the C library does many pixels at a time.
void fill_span(Renderer& r, int x0, int x1, int y, std::uint32_t pixel) {
    if (r.row_pixel != pixel || r.row.size() != static_cast<std::size_t>(r.canvas_width)) {
        r.row.assign(static_cast<std::size_t>(r.canvas_width), pixel);
        r.row_pixel = pixel;
    }
    std::memcpy(pixel_at(r, x0, y), r.row.data(), static_cast<std::size_t>(x1 - x0) * 4);
}

void fill(Renderer& r, Area a, std::uint32_t pixel) {
    if (a.empty()) return;
    for (int y = a.y0; y < a.y1; ++y) fill_span(r, a.x0, a.x1, y, pixel);
}

// Opaque rectangles of one colour filled together: each row gets the union of
// their spans once, where one after another would store the overlaps again
// (a rounded rectangle is drawn as a stack of them).
void fill_union(Renderer& r, std::vector<Area>& areas, std::uint32_t pixel) {
    std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) { return a.x0 < b.x0; });
    int top = areas.front().y0, bottom = areas.front().y1;
    for (const Area& a : areas) {
        top = std::min(top, a.y0);
        bottom = std::max(bottom, a.y1);
    }
    for (int y = top; y < bottom; ++y) {
        int from = 0, to = -1;  // the span being gathered; none while to < from
        for (const Area& a : areas) {
            if (y < a.y0 || y >= a.y1) continue;
            if (to >= from && a.x0 <= to) {
                to = std::max(to, a.x1);
                continue;
            }
            if (to > from) fill_span(r, from, to, y, pixel);
            from = a.x0;
            to = a.x1;
        }
        if (to > from) fill_span(r, from, to, y, pixel);
    }
}

// A see-through colour over the area. A large area goes through a table of
// what the colour makes of each byte, kept while the colour repeats.
void fill_over(Renderer& r, Area a, const Over& o) {
    constexpr long long kTableFrom = 1024;  // pixels; a table costs about that many blends
    const bool same = r.rect_over && std::memcmp(&r.rect_over->first, &o, sizeof o) == 0;
    if (!same && pixels(a) < kTableFrom) {
        for (int y = a.y0; y < a.y1; ++y) {
            for (std::uint32_t *px = pixel_at(r, a.x0, y), *end = px + (a.x1 - a.x0); px != end; ++px) {
                blend_pixel(bytes_of(px), o);
            }
        }
        return;
    }
    if (!same) r.rect_over.emplace(o, OverTable(o));
    const OverTable& table = r.rect_over->second;
    // Runs of one pixel value (a plain background) are looked up once.
    std::uint32_t in = *pixel_at(r, a.x0, a.y0), out = table(in);
    for (int y = a.y0; y < a.y1; ++y) {
        for (std::uint32_t *px = pixel_at(r, a.x0, y), *end = px + (a.x1 - a.x0); px != end; ++px) {
            if (*px != in) {
                in = *px;
                out = table(in);
            }
            *px = out;
        }
    }
}

// The pixels a rectangle covers; empty when it draws nothing.
Area rect_box(const Renderer& r, const float* v) {
    if (!finite_all(v, 8) || std::clamp(v[7], 0.0f, 1.0f) <= 0.0f) return {};
    Area a;
    pixel_span(v[0], v[2], r.canvas_width, &a.x0, &a.x1);
    pixel_span(v[1], v[3], r.canvas_height, &a.y0, &a.y1);
    return a;
}

GlyphCache::Face* face_for(Renderer& r, int font) {
    auto note = r.fonts.find(font);
    if (note == r.fonts.end() || note->second.size <= 0) return nullptr;
    return r.glyphs.face(stand_in_render::resolve(r.asset_root, note->second.path), note->second.size);
}

// One UTF-8 code point; a malformed sequence reads as U+FFFD, one byte at a time.
std::uint32_t next_code_point(std::string_view s, std::size_t* i) {
    const auto b = static_cast<unsigned char>(s[*i]);
    const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra == 0) {
        ++*i;
        return b;
    }
    if (extra < 0 || *i + static_cast<std::size_t>(extra) >= s.size()) {
        ++*i;
        return 0xFFFD;
    }
    std::uint32_t cp = b & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[*i + static_cast<std::size_t>(k)]);
        if ((c >> 6) != 2) {
            ++*i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3Fu);
    }
    *i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Calls put(glyph, left, top) for each glyph of the text with its top left at
// (x, y): the first baseline lies GlyphCache::baseline() below. False when the font
// cannot draw or the position is not finite.
template <class Put>
bool lay_out(Renderer& r, int font, std::string_view text, float x, float y, Put put) {
    GlyphCache::Face* face = face_for(r, font);
    if (face == nullptr || !std::isfinite(x) || !std::isfinite(y)) return false;
    double pen_x = x;
    const double baseline = y + GlyphCache::baseline(*face);
    for (std::size_t i = 0; i < text.size();) {
        const Glyph& g = r.glyphs.glyph(*face, next_code_point(text, &i));
        if (!g.loaded) continue;
        put(g, static_cast<int>(std::lround(pen_x)) + g.left, static_cast<int>(std::lround(baseline)) - g.top);
        pen_x += g.advance;
    }
    return true;
}

// The box that the text's glyph bitmaps cover (left >= right: none).
void text_ink(Renderer& r, int font, std::string_view text, float x, float y, float ink[4]) {
    ink[0] = ink[1] = ink[2] = ink[3] = 0.0f;
    bool inked = false;
    lay_out(r, font, text, x, y, [&](const Glyph& g, int left, int top) {
        if (g.width <= 0 || g.rows <= 0) return;
        const auto right = static_cast<float>(left + g.width);
        const auto bottom = static_cast<float>(top + g.rows);
        ink[0] = inked ? std::min(ink[0], static_cast<float>(left)) : static_cast<float>(left);
        ink[1] = inked ? std::min(ink[1], static_cast<float>(top)) : static_cast<float>(top);
        ink[2] = inked ? std::max(ink[2], right) : right;
        ink[3] = inked ? std::max(ink[3], bottom) : bottom;
        inked = true;
    });
}

void draw_text(Renderer& r, int font, std::string_view text, float x, float y, Rgba c, Area clip) {
    if (!r.cover || std::memcmp(&r.cover->colour, &c, sizeof c) != 0) {
        r.cover.emplace();
        r.cover->colour = c;
        for (int cover = 0; cover < 256; ++cover) {
            r.cover->over[cover] = over(c, std::clamp(c.a * (cover / 255.0f), 0.0f, 1.0f));
        }
    }
    const std::array<Over, 256>& table = r.cover->over;
    lay_out(r, font, text, x, y, [&](const Glyph& g, int left, int top) {
        const int row_end = std::min(g.rows, clip.y1 - top), col_end = std::min(g.width, clip.x1 - left);
        for (int row = std::max(0, clip.y0 - top); row < row_end; ++row) {
            const std::uint8_t* coverage = g.coverage.data() + static_cast<std::size_t>(row) * g.width;
            std::uint32_t* line = pixel_at(r, 0, top + row);
            for (int col = std::max(0, clip.x0 - left); col < col_end; ++col) {
                if (coverage[col] == 0) continue;
                const Over& o = table[coverage[col]];
                if (o.a > 0.0f) blend_pixel(bytes_of(line + left + col), o);
            }
        }
    });
}

// A sprite instance's placement: the picture scaled into (x, y, width,
// height), scaled again about its pivot. False when it draws nothing.
struct Placement {
    float left, top, width, height;
};
bool place_sprite(const float* v, Placement* p) {
    if (!finite_all(v, kSpriteFloats) || v[GFX_SPRITE_WIDTH] <= 0 || v[GFX_SPRITE_HEIGHT] <= 0) return false;
    p->width = v[GFX_SPRITE_WIDTH] * v[GFX_SPRITE_SCALE_X];
    p->height = v[GFX_SPRITE_HEIGHT] * v[GFX_SPRITE_SCALE_Y];
    p->left = v[GFX_SPRITE_X] + v[GFX_SPRITE_PIVOT_X] - v[GFX_SPRITE_PIVOT_X] * v[GFX_SPRITE_SCALE_X];
    p->top = v[GFX_SPRITE_Y] + v[GFX_SPRITE_PIVOT_Y] - v[GFX_SPRITE_PIVOT_Y] * v[GFX_SPRITE_SCALE_Y];
    return p->width != 0 && p->height != 0;
}

Area sprite_box(const Renderer& r, const Placement& p) {
    Area a;
    pixel_span(std::min(p.left, p.left + p.width), std::fabs(p.width), r.canvas_width, &a.x0, &a.x1);
    pixel_span(std::min(p.top, p.top + p.height), std::fabs(p.height), r.canvas_height, &a.y0, &a.y1);
    return a;
}

// The picture in its tint, nearest-neighbour sampled, over the clipped area.
void draw_sprite(Renderer& r, int handle, std::uint32_t tint, const float* v, Area clip) {
    Placement p;
    if (!place_sprite(v, &p)) return;
    const Tinted* t = r.pictures.tinted(handle, tint);
    if (t == nullptr) return;
    const Area a = intersect(sprite_box(r, p), clip);
    if (a.empty()) return;
    r.columns.resize(static_cast<std::size_t>(a.x1 - a.x0));
    for (int x = a.x0; x < a.x1; ++x) {
        const float fx = (x + 0.5f - p.left) / p.width;
        r.columns[static_cast<std::size_t>(x - a.x0)] = std::clamp(static_cast<int>(fx * t->width), 0, t->width - 1);
    }
    for (int y = a.y0; y < a.y1; ++y) {
        const float fy = (y + 0.5f - p.top) / p.height;
        const int sy = std::clamp(static_cast<int>(fy * t->height), 0, t->height - 1);
        const std::size_t row = static_cast<std::size_t>(sy) * t->width;
        const std::uint8_t* kind = t->kind.data() + row;
        const std::uint32_t* value = t->value.data() + row;
        std::uint32_t* line = pixel_at(r, a.x0, y);
        for (std::size_t i = 0; i < r.columns.size(); ++i) {
            const int sx = r.columns[i];
            switch (kind[sx]) {
                case Tinted::kStore: line[i] = value[sx]; break;
                case Tinted::kBlend: blend_pixel(bytes_of(line + i), t->blends[value[sx]]); break;
                case Tinted::kTable: line[i] = t->tables[value[sx]](line[i]); break;
                default: break;
            }
        }
    }
}

// ---- A frame's items ----

void put_bytes(std::vector<std::uint8_t>& keys, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    keys.insert(keys.end(), bytes, bytes + size);
}

void add_item(FrameItems& f, int kind, Area box, std::size_t key_at) {
    f.items.push_back(Item{kind, box, static_cast<std::uint32_t>(key_at),
                           static_cast<std::uint32_t>(f.keys.size() - key_at)});
}

void read_rect(Renderer& r, FrameItems& f, const float* v, std::vector<KeptItem>* kept) {
    const std::size_t at = f.keys.size();
    put_bytes(f.keys, v, 8 * sizeof(float));
    add_item(f, GFX_CMD_KIND_RECT, rect_box(r, v), at);
    if (kept != nullptr) {
        kept->push_back(
            KeptItem{GFX_CMD_KIND_RECT, {v[0], v[1], v[0] + v[2], v[1] + v[3]}, {v[4], v[5], v[6], v[7]}, {}});
    }
}

void read_text_run(Renderer& r, FrameItems& f, const std::int32_t* commands, const float* floats,
                   const std::uint8_t* bytes, int run, std::vector<KeptItem>* kept) {
    const std::int32_t* words = commands + GFX_TEXT_RUN_WORDS_AT + GFX_TEXT_RUN_WORD_STRIDE * run;
    const float* v = floats + GFX_TEXT_RUN_FLOATS_AT + GFX_TEXT_RUN_FLOAT_STRIDE * run;
    const std::int32_t at = words[GFX_RUN_TEXT], length = words[GFX_RUN_LENGTH];
    std::string_view text;
    if (at < 0) {
        if (at == INT32_MIN || !stand_in_cached_text(-at, &r.text)) return;
        text = r.text;
    } else {
        const std::int32_t used = std::clamp<std::int32_t>(commands[GFX_WORD_TEXT_BYTES], 0, GFX_MAX_TEXT_BYTES);
        if (bytes == nullptr || length < 0 || at > used || length > used - at) return;
        text = std::string_view(reinterpret_cast<const char*>(bytes) + at, static_cast<std::size_t>(length));
    }
    const std::size_t key_at = f.keys.size();
    put_bytes(f.keys, &words[GFX_RUN_FONT], 4);
    put_bytes(f.keys, v, 6 * sizeof(float));
    put_bytes(f.keys, text.data(), text.size());
    float ink[4];
    text_ink(r, words[GFX_RUN_FONT], text, v[0], v[1], ink);
    const Area inked{static_cast<int>(std::clamp(ink[0], 0.0f, static_cast<float>(r.canvas_width))),
                     static_cast<int>(std::clamp(ink[1], 0.0f, static_cast<float>(r.canvas_height))),
                     static_cast<int>(std::clamp(ink[2], 0.0f, static_cast<float>(r.canvas_width))),
                     static_cast<int>(std::clamp(ink[3], 0.0f, static_cast<float>(r.canvas_height)))};
    add_item(f, GFX_CMD_KIND_TEXT_RUN, inked, key_at);
    if (kept != nullptr) {
        kept->push_back(KeptItem{GFX_CMD_KIND_TEXT_RUN, {ink[0], ink[1], ink[2], ink[3]},
                                 {v[2], v[3], v[4], v[5]}, std::string(text)});
    }
}

void read_batch(Renderer& r, FrameItems& f, const std::int32_t* commands, const float* floats, int batch) {
    const std::int32_t* words = commands + GFX_SPRITE_BATCH_WORDS_AT + GFX_SPRITE_BATCH_WORD_STRIDE * batch;
    const std::int32_t instances =
        std::clamp<std::int32_t>(commands[GFX_WORD_SPRITE_INSTANCES], 0, GFX_MAX_SPRITE_INSTANCES);
    const std::int32_t first = words[GFX_BATCH_FIRST], count = words[GFX_BATCH_COUNT];
    if (first < 0 || count <= 0 || first > instances || count > instances - first) return;
    for (std::int32_t n = first; n < first + count; ++n) {
        const std::int32_t* iw = commands + GFX_SPRITE_INSTANCE_WORDS_AT + GFX_SPRITE_INSTANCE_WORD_STRIDE * n;
        const float* v = floats + GFX_SPRITE_INSTANCE_FLOATS_AT + GFX_SPRITE_INSTANCE_FLOAT_STRIDE * n;
        const std::size_t at = f.keys.size();
        put_bytes(f.keys, &iw[GFX_SPRITE_WORD_REFERENCE], 4);
        put_bytes(f.keys, &iw[GFX_SPRITE_WORD_TINT], 4);
        put_bytes(f.keys, v, kSpriteFloats * sizeof(float));
        Placement p;
        add_item(f, GFX_CMD_KIND_SPRITE_BATCH, place_sprite(v, &p) ? sprite_box(r, p) : Area{}, at);
    }
}

// Reads the frame's clear colour and items in command order.
void read_frame(Renderer& r, FrameItems& f, const std::int32_t* commands, const float* floats,
                const std::uint8_t* bytes, std::vector<KeptItem>* kept) {
    f.cleared = (commands[GFX_WORD_FLAGS] & GFX_FRAME_CLEAR_SET) != 0 && finite_all(floats, 4);
    f.clear = f.cleared ? stand_in_render::opaque(floats[0], floats[1], floats[2]) : 0;
    f.items.clear();
    f.keys.clear();
    const std::int32_t count = std::clamp<std::int32_t>(commands[GFX_WORD_COMMANDS], 0, GFX_MAX_COMMANDS);
    const std::int32_t rects = std::clamp<std::int32_t>(commands[GFX_WORD_RECTS], 0, GFX_QUAD_RECT_SLOTS);
    const std::int32_t runs = std::clamp<std::int32_t>(commands[GFX_WORD_TEXT_RUNS], 0, GFX_MAX_TEXT_RUNS);
    const std::int32_t batches = std::clamp<std::int32_t>(commands[GFX_WORD_SPRITE_BATCHES], 0, GFX_MAX_SPRITE_BATCHES);
    for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t entry = commands[GFX_COMMAND_WORDS_AT + n];
        if (entry < 0) continue;
        const int kind = entry >> GFX_CMD_KIND_SHIFT;
        const int index = entry & GFX_CMD_INDEX_MASK;
        if (kind == GFX_CMD_KIND_RECT && index < rects) {
            // Rectangle r sits in slot 9999 - r of the shared quad/rect area.
            read_rect(r, f,
                      floats + GFX_QUAD_RECT_FLOATS_AT + GFX_QUAD_RECT_FLOAT_STRIDE * (GFX_QUAD_RECT_SLOTS - 1 - index),
                      kept);
        } else if (kind == GFX_CMD_KIND_TEXT_RUN && index < runs) {
            read_text_run(r, f, commands, floats, bytes, index, kept);
        } else if (kind == GFX_CMD_KIND_SPRITE_BATCH && index < batches) {
            read_batch(r, f, commands, floats, index);
        }
    }
}

bool same_item(const FrameItems& a, std::size_t i, const FrameItems& b, std::size_t j) {
    const Item &x = a.items[i], &y = b.items[j];
    return x.kind == y.kind && x.length == y.length &&
           std::memcmp(a.keys.data() + x.at, b.keys.data() + y.at, x.length) == 0;
}

// Where frame b differs from frame a drawn over the same clear colour: the
// boxes of the items of either that the other does not have at the same
// place in its list, past their common beginning and end.
void differences(const FrameItems& a, const FrameItems& b, Areas* damage) {
    const std::size_t n = a.items.size(), m = b.items.size();
    std::size_t first = 0;
    while (first < n && first < m && same_item(a, first, b, first)) ++first;
    std::size_t last = 0;  // items alike at the end
    while (last < n - first && last < m - first && same_item(a, n - 1 - last, b, m - 1 - last)) ++last;
    const bool paired = n == m;
    for (std::size_t i = first; i < n - last; ++i) {
        if (!paired || !same_item(a, i, b, i)) damage->add(a.items[i].box);
    }
    for (std::size_t j = first; j < m - last; ++j) {
        if (!paired || !same_item(a, j, b, j)) damage->add(b.items[j].box);
    }
}

template <class T>
T key_value(const FrameItems& f, const Item& item, std::size_t offset) {
    T value;
    std::memcpy(&value, f.keys.data() + item.at + offset, sizeof value);
    return value;
}

// Draws the frame's items inside the clip, over its clear colour when it has
// one.
void draw_items(Renderer& r, const FrameItems& f, Area clip) {
    if (f.cleared) fill(r, clip, f.clear);
    constexpr std::size_t kGroup = 64;  // rectangles filled together at most
    for (std::size_t i = 0; i < f.items.size(); ++i) {
        const Item& item = f.items[i];
        const Area box = intersect(item.box, clip);
        if (box.empty()) continue;
        const std::uint8_t* key = f.keys.data() + item.at;
        if (item.kind == GFX_CMD_KIND_RECT) {
            float v[8];
            std::memcpy(v, key, sizeof v);
            const float a = std::clamp(v[7], 0.0f, 1.0f);
            if (a < 1.0f) {
                fill_over(r, box, over(Rgba{v[4], v[5], v[6], v[7]}, a));
                continue;
            }
            // The opaque rectangles of this colour that follow (past items
            // that draw nothing here) are filled with it.
            const std::uint32_t pixel = stand_in_render::opaque(v[4], v[5], v[6]);
            r.group.assign(1, box);
            std::size_t j = i + 1;
            for (; j < f.items.size() && r.group.size() < kGroup; ++j) {
                const Item& next = f.items[j];
                const Area next_box = intersect(next.box, clip);
                if (next_box.empty()) continue;
                if (next.kind != GFX_CMD_KIND_RECT) break;
                float w[8];
                std::memcpy(w, f.keys.data() + next.at, sizeof w);
                if (w[7] < 1.0f || stand_in_render::opaque(w[4], w[5], w[6]) != pixel) break;
                r.group.push_back(next_box);
            }
            fill_union(r, r.group, pixel);
            i = j - 1;
        } else if (item.kind == GFX_CMD_KIND_TEXT_RUN) {
            float v[6];
            std::memcpy(v, key + 4, sizeof v);
            const std::string_view text(reinterpret_cast<const char*>(key) + kTextKeyAt, item.length - kTextKeyAt);
            draw_text(r, key_value<std::int32_t>(f, item, 0), text, v[0], v[1], Rgba{v[2], v[3], v[4], v[5]}, box);
        } else {
            float v[kSpriteFloats];
            std::memcpy(v, key + 8, sizeof v);
            draw_sprite(r, key_value<std::int32_t>(f, item, 0), key_value<std::uint32_t>(f, item, 4), v, box);
        }
    }
}

Areas render_frame(Renderer& r, const std::int32_t* commands, const float* floats, const std::uint8_t* bytes) {
    std::vector<KeptItem>* kept = r.keep_items ? &r.kept.emplace_back() : nullptr;
    FrameItems& f = r.next;
    read_frame(r, f, commands, floats, bytes, kept);
    const Area canvas{0, 0, r.canvas_width, r.canvas_height};
    Areas damage;
    if (f.cleared && r.shown_valid && r.shown.clear == f.clear) {
        differences(r.shown, f, &damage);
        // Past half the canvas, one pass over all of it costs less.
        if (damage.pixels() > pixels(canvas) / 2) damage.set(canvas);
    } else {
        damage.set(canvas);
    }
    for (const Area& a : damage) draw_items(r, f, a);
    // A frame drawn over the last one's pixels cannot be drawn again from
    // its items alone.
    r.shown_valid = f.cleared;
    std::swap(r.shown, r.next);
    ++r.frames;
    return damage;
}

void put_le(std::vector<std::uint8_t>* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void put_text(std::vector<std::uint8_t>* out, const char* text) {
    out->insert(out->end(), text, text + std::strlen(text));
}

// The clock's time in sound frames, rounded down.
std::uint64_t clock_frame(const Renderer& r) {
    if (r.clock_hz <= 0 || r.clock_ticks <= 0) return 0;
    const auto frame = static_cast<unsigned __int128>(r.clock_ticks) * static_cast<unsigned>(r.sample_rate) /
                       static_cast<unsigned>(r.clock_hz);
    return static_cast<std::uint64_t>(std::min<unsigned __int128>(frame, UINT64_MAX));
}

// The recording: up to the clock, as far as a WAV file's 32-bit sizes reach.
std::uint64_t recording_frames(const Renderer& r) {
    const std::uint64_t most = (std::uint64_t{UINT32_MAX} - 36) / (static_cast<std::uint64_t>(r.channels) * 2);
    return std::min(clock_frame(r), most);
}

// Writes frames [at, at + count) of the recording: the sounds that overlap it
// added up (order holds the sounds by start), clamped, as 16-bit PCM.
void write_pcm(WholeFile* file, const Renderer& r, const std::vector<const Sound*>& order, std::size_t* first,
               std::uint64_t at, std::size_t count, std::vector<float>* mix, std::vector<std::uint8_t>* pcm) {
    const auto channels = static_cast<std::size_t>(r.channels);
    mix->assign(count * channels, 0.0f);
    const auto end_of = [channels](const Sound* s) { return s->start + s->samples.size() / channels; };
    // Sounds that ended before this stretch are not looked at again.
    while (*first < order.size() && end_of(order[*first]) <= at) ++*first;
    for (std::size_t i = *first; i < order.size() && order[i]->start < at + count; ++i) {
        const Sound& s = *order[i];
        const std::uint64_t from = std::max(at, s.start), to = std::min(at + count, end_of(&s));
        if (from >= to) continue;
        const float* in = s.samples.data() + (from - s.start) * channels;
        float* out = mix->data() + (from - at) * channels;
        for (std::size_t k = 0; k < (to - from) * channels; ++k) out[k] += in[k];
    }
    pcm->resize(mix->size() * 2);
    for (std::size_t k = 0; k < mix->size(); ++k) {
        const float v = std::isfinite((*mix)[k]) ? std::clamp((*mix)[k], -1.0f, 1.0f) : 0.0f;
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
        (*pcm)[2 * k] = static_cast<std::uint8_t>(bits & 0xFF);
        (*pcm)[2 * k + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    file->write(pcm->data(), pcm->size());
}

void write_png_bytes(png_structp png, png_bytep data, png_size_t size) {
    if (!static_cast<WholeFile*>(png_get_io_ptr(png))->write(data, size)) png_error(png, "write failed");
}

// The file is written unbuffered: there is nothing to flush.
void flush_nothing(png_structp) {}

// Test seam: a write chosen to stall (whole_file.hpp) stalls here, once the
// rows encoded so far are in the file and the others are still to be encoded.
// False when the write was cancelled meanwhile.
bool stall_halfway(png_structp png, WholeFile* file, int row, int height) {
    png_write_flush(png);
    return file->stall("at row " + std::to_string(row) + " of " + std::to_string(height));
}

// The caller reports what failed (the file keeps its errno); libpng's own
// texts would only repeat it on standard error.
[[noreturn]] void end_encoding(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// Encodes the picture as an RGBA PNG into the file as it goes, so that a
// write cut short stops the encoding too. libpng reports errors by longjmp,
// so this function holds no object with a destructor. False when the encoding
// or a write failed.
bool encode_png(WholeFile* file, int width, int height, const std::uint8_t* rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, end_encoding, ignore_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, write_png_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        if (y == height / 2 && file->stalls() && !stall_halfway(png, file, y, height)) png_error(png, "cancelled");
        png_write_row(png, rgba + static_cast<std::size_t>(y) * width * 4);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Whether this thread's last failed file write failed in naming the complete
// file.
thread_local bool failed_naming = false;

// Ends a file write for the C interface: 1 when it is on disk, else 0 with
// errno telling why.
int file_written(WholeFile* file) {
    const bool written = file->commit();
    failed_naming = file->failed_naming();
    if (written) return 1;
    errno = file->error();
    return 0;
}

}  // namespace

namespace stand_in_render {

void Areas::add(Area a) {
    if (a.empty()) return;
    for (int i = 0; i < count_;) {
        if (!touch(areas_[i], a)) {
            ++i;
            continue;
        }
        a = bounds(a, areas_[i]);
        areas_[i] = areas_[--count_];
        i = 0;  // the grown area may touch one passed already
    }
    if (count_ == kMost) {
        int best = 0;
        long long growth = -1;
        for (int i = 0; i < count_; ++i) {
            const long long g = ::pixels(bounds(areas_[i], a)) - ::pixels(areas_[i]);
            if (growth < 0 || g < growth) {
                growth = g;
                best = i;
            }
        }
        const Area joined = bounds(areas_[best], a);
        areas_[best] = areas_[--count_];
        add(joined);
        return;
    }
    areas_[count_++] = a;
}

long long Areas::pixels() const {
    long long sum = 0;
    for (const Area& a : *this) sum += ::pixels(a);
    return sum;
}

void note_asset_root(const char* path) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    r.asset_root = path == nullptr ? "" : path;
    // A host starts anew: its loads go ahead again.
    resume_asset_loads();
    r.pictures.set_root(r.asset_root);
    r.shown_valid = false;
}

void note_sprite(int handle, const char* path, int width, int height) {
    if (handle <= 0 || path == nullptr) return;
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    r.pictures.note(handle, path, width, height);
    if (r.draws_always) r.pictures.rasterise(handle);
    r.shown_valid = false;
}

void note_sprite_released(int handle) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().pictures.forget(handle);
    renderer().shown_valid = false;
}

void note_font(int handle, const char* path, int size) {
    if (handle <= 0 || path == nullptr) return;
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().fonts[handle] = FontNote{path, size};
    renderer().shown_valid = false;
}

// The font's face goes with the last font of its file and size.
void note_font_released(int handle) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    auto note = r.fonts.find(handle);
    if (note == r.fonts.end()) return;
    const FontNote released = std::move(note->second);
    r.fonts.erase(note);
    r.shown_valid = false;
    for (const auto& [other, font] : r.fonts) {
        if (font.path == released.path && font.size == released.size) return;
    }
    r.glyphs.drop_face(resolve(r.asset_root, released.path), released.size);
}

void note_audio_format(int sample_rate, int channels) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    if (sample_rate > 0) renderer().sample_rate = sample_rate;
    if (channels > 0) renderer().channels = channels;
}

Areas submit(const std::int32_t* commands, const float* floats, const std::uint8_t* bytes) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    if (r.canvas.empty() || !r.drawing || commands == nullptr || floats == nullptr) return {};
    return render_frame(r, commands, floats, bytes);
}

bool measure_text(int font, const char* text, float* width) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    if ((r.canvas.empty() && !r.draws_always) || text == nullptr) return false;
    GlyphCache::Face* face = face_for(r, font);
    if (face == nullptr) return false;
    const std::string_view s(text);
    double advance = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Glyph& g = r.glyphs.glyph(*face, next_code_point(s, &i));
        if (g.loaded) advance += g.advance;
    }
    *width = static_cast<float>(advance);
    return true;
}

void draw_always() {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().draws_always = true;
}

bool read_canvas(int width, int height, void (*read)(const std::uint8_t* rgba, void* context), void* context) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    const Renderer& r = renderer();
    if (r.canvas.empty() || r.canvas_width != width || r.canvas_height != height) return false;
    read(reinterpret_cast<const std::uint8_t*>(r.canvas.data()), context);
    return true;
}

void push_audio(const float* samples, int frames) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    if (!r.audio_capture || samples == nullptr || frames <= 0) return;
    Sound& sound = r.sounds.emplace_back(Sound{clock_frame(r), {}});
    sound.samples.assign(samples, samples + static_cast<std::size_t>(frames) * r.channels);
    for (float& v : sound.samples) v = std::isfinite(v) ? v : 0.0f;
}

void capture_at(std::uint64_t start, const float* samples, int frames) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    if (!r.audio_capture || samples == nullptr || frames <= 0) return;
    Sound& sound = r.sounds.emplace_back(Sound{start, {}});
    sound.samples.assign(samples, samples + static_cast<std::size_t>(frames) * r.channels);
}

void reset() {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer_slot().emplace();
}

}  // namespace stand_in_render

// ---- The stand-in's own interface: canvas and sound ----

EXPORT int stand_in_render_enable(int width, int height) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        r.canvas.clear();
        r.canvas.shrink_to_fit();
        r.canvas_width = r.canvas_height = 0;
        r.shown_valid = false;
        return 0;
    }
    r.canvas_width = width;
    r.canvas_height = height;
    r.canvas.assign(static_cast<std::size_t>(width) * height, stand_in_render::opaque(0.0f, 0.0f, 0.0f));
    r.shown_valid = false;
    return 1;
}

EXPORT void stand_in_render_draw(int draw) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().drawing = draw != 0;
}

EXPORT void stand_in_render_keep_items(int keep) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().keep_items = keep != 0;
}

EXPORT size_t stand_in_kept_frames(void) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    return renderer().kept.size();
}

EXPORT size_t stand_in_kept_items(size_t frame, StandInDrawnItem* items, size_t capacity) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    const Renderer& r = renderer();
    if (frame >= r.kept.size()) return 0;
    const std::vector<KeptItem>& kept = r.kept[frame];
    for (std::size_t i = 0; i < kept.size() && i < capacity && items != nullptr; ++i) {
        const KeptItem& k = kept[i];
        items[i] = StandInDrawnItem{k.kind,     k.box[0],       k.box[1],       k.box[2],
                                    k.box[3],   k.colour.r,     k.colour.g,     k.colour.b,
                                    k.colour.a, k.kind == GFX_CMD_KIND_TEXT_RUN ? k.text.c_str() : nullptr};
    }
    return kept.size();
}

EXPORT unsigned stand_in_rendered_frames(void) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    return renderer().frames;
}

EXPORT size_t stand_in_render_cache_bytes(void) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    return renderer().glyphs.bytes() + renderer().pictures.bytes();
}

EXPORT uint32_t stand_in_pixel(int x, int y) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    const Renderer& r = renderer();
    if (x < 0 || y < 0 || x >= r.canvas_width || y >= r.canvas_height) return 0;
    std::uint8_t px[4];
    std::memcpy(px, &r.canvas[static_cast<std::size_t>(y) * r.canvas_width + x], 4);
    return (std::uint32_t{px[0]} << 24) | (std::uint32_t{px[1]} << 16) | (std::uint32_t{px[2]} << 8) | px[3];
}

EXPORT int stand_in_read_canvas(unsigned char* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) return 0;
    struct Copy {
        unsigned char* to;
        std::size_t bytes;
    } copy{rgba, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4};
    const auto read = [](const std::uint8_t* pixels, void* context) {
        const Copy& c = *static_cast<const Copy*>(context);
        std::memcpy(c.to, pixels, c.bytes);
    };
    return stand_in_render::read_canvas(width, height, read, &copy) ? 1 : 0;
}

EXPORT int stand_in_write_png(const char* path) {
    failed_naming = false;
    if (path == nullptr) {
        errno = EINVAL;
        return 0;
    }
    // The write begins before the encoding, so that a cancel while the
    // picture is encoded leaves it out.
    WholeFile file(path);
    std::vector<std::uint8_t> pixels;
    int width, height;
    {
        std::lock_guard<std::mutex> lock(renderer_mutex());
        const Renderer& r = renderer();
        if (r.canvas.empty()) {
            errno = EINVAL;
            return 0;
        }
        width = r.canvas_width;
        height = r.canvas_height;
        pixels.resize(r.canvas.size() * 4);
        std::memcpy(pixels.data(), r.canvas.data(), pixels.size());
    }
    if (!encode_png(&file, width, height, pixels.data()) && file.ok()) {
        errno = ENOMEM;
        return 0;
    }
    return file_written(&file);
}

EXPORT int stand_in_write_failed_naming(void) { return failed_naming ? 1 : 0; }

EXPORT int stand_in_audio_capture(int enabled) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().audio_capture = enabled != 0;
    return 1;
}

// The voices are mixed up to the clock once it is set.
EXPORT void stand_in_audio_clock(long long ticks, int ticks_per_second) {
    std::uint64_t frame;
    {
        std::lock_guard<std::mutex> lock(renderer_mutex());
        renderer().clock_ticks = ticks;
        renderer().clock_hz = ticks_per_second;
        frame = clock_frame(renderer());
    }
    library_sound::follow_clock(frame);
}

EXPORT size_t stand_in_audio_frames(void) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    return recording_frames(renderer());
}

// A host's stop: the file being written is left out, and no asset is loaded
// any more (the game's start-up, which loads them, then ends soon).
EXPORT void stand_in_cancel_writes(void) {
    stand_in_render::cancel_writes();
    stand_in_render::stop_asset_loads();
}

// 16-bit PCM at the format the sound device was opened with, written in
// stretches of a few thousand frames, so the silence costs no memory.
EXPORT int stand_in_write_wav(const char* path) {
    failed_naming = false;
    std::lock_guard<std::mutex> lock(renderer_mutex());
    const Renderer& r = renderer();
    if (path == nullptr) {
        errno = EINVAL;
        return 0;
    }
    std::vector<const Sound*> order;
    order.reserve(r.sounds.size());
    for (const Sound& s : r.sounds) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const Sound* a, const Sound* b) { return a->start < b->start; });
    const std::uint64_t frames = recording_frames(r);
    const auto channels = static_cast<std::uint32_t>(r.channels);
    const auto rate = static_cast<std::uint32_t>(r.sample_rate);
    const auto data_bytes = static_cast<std::uint32_t>(frames * channels * 2);
    std::vector<std::uint8_t> header;
    put_text(&header, "RIFF");
    put_le(&header, 36 + data_bytes, 4);
    put_text(&header, "WAVEfmt ");
    put_le(&header, 16, 4);
    put_le(&header, 1, 2);  // PCM
    put_le(&header, channels, 2);
    put_le(&header, rate, 4);
    put_le(&header, rate * channels * 2, 4);
    put_le(&header, channels * 2, 2);
    put_le(&header, 16, 2);
    put_text(&header, "data");
    put_le(&header, data_bytes, 4);
    WholeFile file(path);
    file.write(header.data(), header.size());
    file.stall("after its header");
    constexpr std::uint64_t kStretch = 4096;
    std::vector<float> mix;
    std::vector<std::uint8_t> pcm;
    std::size_t first = 0;
    for (std::uint64_t at = 0; file.ok() && at < frames; at += kStretch) {
        write_pcm(&file, r, order, &first, at, static_cast<std::size_t>(std::min(kStretch, frames - at)), &mix, &pcm);
    }
    return file_written(&file);
}
