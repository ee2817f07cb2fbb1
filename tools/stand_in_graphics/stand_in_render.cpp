// The stand-in's software renderer and sound capture: submitted command frames
// become an RGBA canvas (written as PNG on request), pushed sound one WAV file.
#include "stand_in_render.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "stand_in_graphics.h"
#include "velkor/command_frame.h"
#include "whole_file.hpp"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using stand_in_render::WholeFile;

struct Rgba {
    float r, g, b, a;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // straight alpha
};

struct SpriteNote {
    std::string path;
    int width;
    int height;
};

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

struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

struct Renderer {
    std::string asset_root;
    std::map<int, SpriteNote> sprites;
    std::map<int, FontNote> fonts;
    std::map<int, Picture> pictures;  // rasterised sprites, by handle
    FT_Library freetype = nullptr;
    std::map<std::pair<std::string, int>, std::unique_ptr<FT_FaceRec_, FtFaceDeleter>> faces;

    int canvas_width = 0;
    int canvas_height = 0;
    std::vector<float> canvas;  // straight RGBA floats, alpha always 1 after a clear
    unsigned frames = 0;
    bool drawing = true;  // false: submissions are not drawn
    bool keep_items = false;
    std::vector<std::vector<KeptItem>> kept;  // per drawn frame while keep_items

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

Renderer& renderer() {
    static Renderer r;
    return r;
}

std::string resolve(const Renderer& r, const std::string& path) {
    if (r.asset_root.empty() || (!path.empty() && path[0] == '/')) return path;
    return r.asset_root + "/" + path;
}

// Source over, straight alpha; a is already clamped to (0, 1].
inline void blend_pixel(float* px, Rgba c, float a) {
    px[0] = c.r * a + px[0] * (1.0f - a);
    px[1] = c.g * a + px[1] * (1.0f - a);
    px[2] = c.b * a + px[2] * (1.0f - a);
    px[3] = a + px[3] * (1.0f - a);
}

inline void blend(Renderer& r, int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= r.canvas_width || y >= r.canvas_height) return;
    const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    if (a <= 0.0f) return;
    blend_pixel(&r.canvas[(static_cast<std::size_t>(y) * r.canvas_width + x) * 4], c, a);
}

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

void fill_rect(Renderer& r, const float* v) {
    if (!finite_all(v, 8)) return;
    int x0, x1, y0, y1;
    pixel_span(v[0], v[2], r.canvas_width, &x0, &x1);
    pixel_span(v[1], v[3], r.canvas_height, &y0, &y1);
    const Rgba c{v[4], v[5], v[6], v[7]};
    const float a = std::clamp(c.a, 0.0f, 1.0f);
    if (a <= 0.0f) return;
    // The spans are clipped to the canvas, so rows are walked directly; an
    // opaque rectangle just stores its colour.
    for (int y = y0; y < y1; ++y) {
        float* px = &r.canvas[(static_cast<std::size_t>(y) * r.canvas_width + x0) * 4];
        float* const end = px + static_cast<std::size_t>(x1 - x0) * 4;
        if (a >= 1.0f) {
            for (; px != end; px += 4) {
                px[0] = c.r;
                px[1] = c.g;
                px[2] = c.b;
                px[3] = 1.0f;
            }
        } else {
            for (; px != end; px += 4) blend_pixel(px, c, a);
        }
    }
}

FT_Face face_for(Renderer& r, int font) {
    auto note = r.fonts.find(font);
    if (note == r.fonts.end() || note->second.size <= 0) return nullptr;
    const auto key = std::make_pair(resolve(r, note->second.path), note->second.size);
    auto it = r.faces.find(key);
    if (it != r.faces.end()) return it->second.get();
    if (r.freetype == nullptr && FT_Init_FreeType(&r.freetype) != 0) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(r.freetype, key.first.c_str(), 0, &face) != 0) face = nullptr;
    if (face != nullptr && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(key.second)) != 0) {
        FT_Done_Face(face);
        face = nullptr;
    }
    r.faces[key].reset(face);
    return face;
}

// One UTF-8 code point; a malformed sequence reads as U+FFFD, one byte at a time.
std::uint32_t next_code_point(const std::string& s, std::size_t* i) {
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

// The text's top left at (x, y): the first baseline lies one ascender below.
// The box that the glyph bitmaps cover goes to ink (left >= right: none).
void draw_text(Renderer& r, int font, const std::string& text, float x, float y, Rgba c, float ink[4]) {
    ink[0] = ink[1] = ink[2] = ink[3] = 0.0f;
    FT_Face face = face_for(r, font);
    if (face == nullptr || !std::isfinite(x) || !std::isfinite(y)) return;
    bool inked = false;
    double pen_x = x;
    const double baseline = y + static_cast<double>(face->size->metrics.ascender) / 64.0;
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = next_code_point(text, &i);
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        const int left = static_cast<int>(std::lround(pen_x)) + g->bitmap_left;
        const int top = static_cast<int>(std::lround(baseline)) - g->bitmap_top;
        if (g->bitmap.width > 0 && g->bitmap.rows > 0) {
            const auto right = static_cast<float>(left + static_cast<int>(g->bitmap.width));
            const auto bottom = static_cast<float>(top + static_cast<int>(g->bitmap.rows));
            ink[0] = inked ? std::min(ink[0], static_cast<float>(left)) : static_cast<float>(left);
            ink[1] = inked ? std::min(ink[1], static_cast<float>(top)) : static_cast<float>(top);
            ink[2] = inked ? std::max(ink[2], right) : right;
            ink[3] = inked ? std::max(ink[3], bottom) : bottom;
            inked = true;
        }
        for (unsigned row = 0; row < g->bitmap.rows; ++row) {
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                const std::uint8_t cover = g->bitmap.buffer[row * g->bitmap.pitch + col];
                if (cover != 0) blend(r, left + static_cast<int>(col), top + static_cast<int>(row), c, cover / 255.0f);
            }
        }
        pen_x += static_cast<double>(g->advance.x) / 64.0;
    }
}

const Picture* picture_for(Renderer& r, int handle) {
    auto cached = r.pictures.find(handle);
    if (cached != r.pictures.end()) return cached->second.width > 0 ? &cached->second : nullptr;
    Picture& picture = r.pictures[handle];
    auto note = r.sprites.find(handle);
    if (note == r.sprites.end() || note->second.width <= 0 || note->second.height <= 0) return nullptr;
    const SpriteNote& s = note->second;
    GError* error = nullptr;
    RsvgHandle* svg = rsvg_handle_new_from_file(resolve(r, s.path).c_str(), &error);
    if (svg == nullptr) {
        if (error != nullptr) g_error_free(error);
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, s.height);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(s.width), static_cast<double>(s.height)};
    const bool drawn = rsvg_handle_render_document(svg, cr, &viewport, nullptr) != 0;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (drawn) {
        picture.width = s.width;
        picture.height = s.height;
        picture.rgba.resize(static_cast<std::size_t>(s.width) * s.height * 4);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                std::uint32_t argb;
                std::memcpy(&argb, data + y * stride + x * 4, 4);
                const unsigned a = argb >> 24;
                std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(y) * s.width + x) * 4];
                for (int k = 0; k < 3; ++k) {
                    const unsigned premultiplied = (argb >> (16 - 8 * k)) & 0xFF;
                    out[k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, premultiplied * 255 / a));
                }
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
    cairo_surface_destroy(surface);
    g_object_unref(svg);
    return picture.width > 0 ? &picture : nullptr;
}

// An instance: the picture scaled into (x, y, width, height), scaled again about
// its pivot, tinted by the tint word (red, green, blue, alpha from the top byte
// down), nearest-neighbour sampled.
void draw_sprite(Renderer& r, int handle, std::uint32_t tint, const float* v) {
    const Picture* picture = picture_for(r, handle);
    if (picture == nullptr || !finite_all(v, GFX_SPRITE_INSTANCE_FLOAT_STRIDE) || v[GFX_SPRITE_WIDTH] <= 0 ||
        v[GFX_SPRITE_HEIGHT] <= 0) {
        return;
    }
    const float width = v[GFX_SPRITE_WIDTH] * v[GFX_SPRITE_SCALE_X];
    const float height = v[GFX_SPRITE_HEIGHT] * v[GFX_SPRITE_SCALE_Y];
    const float left = v[GFX_SPRITE_X] + v[GFX_SPRITE_PIVOT_X] - v[GFX_SPRITE_PIVOT_X] * v[GFX_SPRITE_SCALE_X];
    const float top = v[GFX_SPRITE_Y] + v[GFX_SPRITE_PIVOT_Y] - v[GFX_SPRITE_PIVOT_Y] * v[GFX_SPRITE_SCALE_Y];
    if (width == 0 || height == 0) return;
    const Rgba shade{((tint >> 24) & 0xFF) / 255.0f, ((tint >> 16) & 0xFF) / 255.0f, ((tint >> 8) & 0xFF) / 255.0f,
                     (tint & 0xFF) / 255.0f};
    int x0, x1, y0, y1;
    pixel_span(std::min(left, left + width), std::fabs(width), r.canvas_width, &x0, &x1);
    pixel_span(std::min(top, top + height), std::fabs(height), r.canvas_height, &y0, &y1);
    for (int y = y0; y < y1; ++y) {
        const float fy = (y + 0.5f - top) / height;
        const int sy = std::clamp(static_cast<int>(fy * picture->height), 0, picture->height - 1);
        for (int x = x0; x < x1; ++x) {
            const float fx = (x + 0.5f - left) / width;
            const int sx = std::clamp(static_cast<int>(fx * picture->width), 0, picture->width - 1);
            const std::uint8_t* p = &picture->rgba[(static_cast<std::size_t>(sy) * picture->width + sx) * 4];
            blend(r, x, y, Rgba{p[0] / 255.0f * shade.r, p[1] / 255.0f * shade.g, p[2] / 255.0f * shade.b, shade.a},
                  p[3] / 255.0f);
        }
    }
}

void draw_text_run(Renderer& r, const std::int32_t* commands, const float* floats, const std::uint8_t* bytes,
                   int run, std::vector<KeptItem>* kept) {
    const std::int32_t* words = commands + GFX_TEXT_RUN_WORDS_AT + GFX_TEXT_RUN_WORD_STRIDE * run;
    const float* v = floats + GFX_TEXT_RUN_FLOATS_AT + GFX_TEXT_RUN_FLOAT_STRIDE * run;
    std::string text;
    const std::int32_t at = words[GFX_RUN_TEXT], length = words[GFX_RUN_LENGTH];
    if (at < 0) {
        if (at == INT32_MIN || !stand_in_cached_text(-at, &text)) return;
    } else {
        const std::int32_t used = std::clamp<std::int32_t>(commands[GFX_WORD_TEXT_BYTES], 0, GFX_MAX_TEXT_BYTES);
        if (bytes == nullptr || length < 0 || at > used || length > used - at) return;
        text.assign(reinterpret_cast<const char*>(bytes) + at, static_cast<std::size_t>(length));
    }
    const Rgba colour{v[2], v[3], v[4], v[5]};
    float ink[4];
    draw_text(r, words[GFX_RUN_FONT], text, v[0], v[1], colour, ink);
    if (kept != nullptr) {
        kept->push_back(KeptItem{GFX_CMD_KIND_TEXT_RUN, {ink[0], ink[1], ink[2], ink[3]}, colour, std::move(text)});
    }
}

void draw_batch(Renderer& r, const std::int32_t* commands, const float* floats, int batch) {
    const std::int32_t* words = commands + GFX_SPRITE_BATCH_WORDS_AT + GFX_SPRITE_BATCH_WORD_STRIDE * batch;
    const std::int32_t instances =
        std::clamp<std::int32_t>(commands[GFX_WORD_SPRITE_INSTANCES], 0, GFX_MAX_SPRITE_INSTANCES);
    const std::int32_t first = words[GFX_BATCH_FIRST], count = words[GFX_BATCH_COUNT];
    if (first < 0 || count <= 0 || first > instances || count > instances - first) return;
    for (std::int32_t n = first; n < first + count; ++n) {
        const std::int32_t* iw = commands + GFX_SPRITE_INSTANCE_WORDS_AT + GFX_SPRITE_INSTANCE_WORD_STRIDE * n;
        draw_sprite(r, iw[GFX_SPRITE_WORD_REFERENCE], static_cast<std::uint32_t>(iw[GFX_SPRITE_WORD_TINT]),
                    floats + GFX_SPRITE_INSTANCE_FLOATS_AT + GFX_SPRITE_INSTANCE_FLOAT_STRIDE * n);
    }
}

void render_frame(Renderer& r, const std::int32_t* commands, const float* floats, const std::uint8_t* bytes) {
    if ((commands[GFX_WORD_FLAGS] & GFX_FRAME_CLEAR_SET) != 0 && finite_all(floats, 4)) {
        for (std::size_t i = 0; i < r.canvas.size(); i += 4) {
            r.canvas[i] = floats[0];
            r.canvas[i + 1] = floats[1];
            r.canvas[i + 2] = floats[2];
            r.canvas[i + 3] = 1.0f;
        }
    }
    const std::int32_t count = std::clamp<std::int32_t>(commands[GFX_WORD_COMMANDS], 0, GFX_MAX_COMMANDS);
    const std::int32_t rects = std::clamp<std::int32_t>(commands[GFX_WORD_RECTS], 0, GFX_QUAD_RECT_SLOTS);
    const std::int32_t runs = std::clamp<std::int32_t>(commands[GFX_WORD_TEXT_RUNS], 0, GFX_MAX_TEXT_RUNS);
    const std::int32_t batches = std::clamp<std::int32_t>(commands[GFX_WORD_SPRITE_BATCHES], 0, GFX_MAX_SPRITE_BATCHES);
    std::vector<KeptItem>* kept = r.keep_items ? &r.kept.emplace_back() : nullptr;
    for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t entry = commands[GFX_COMMAND_WORDS_AT + n];
        if (entry < 0) continue;
        const int kind = entry >> GFX_CMD_KIND_SHIFT;
        const int index = entry & GFX_CMD_INDEX_MASK;
        if (kind == GFX_CMD_KIND_RECT && index < rects) {
            // Rectangle r sits in slot 9999 - r of the shared quad/rect area.
            const float* v =
                floats + GFX_QUAD_RECT_FLOATS_AT + GFX_QUAD_RECT_FLOAT_STRIDE * (GFX_QUAD_RECT_SLOTS - 1 - index);
            fill_rect(r, v);
            if (kept != nullptr) {
                const Rgba colour{v[4], v[5], v[6], v[7]};
                kept->push_back(KeptItem{kind, {v[0], v[1], v[0] + v[2], v[1] + v[3]}, colour, {}});
            }
        } else if (kind == GFX_CMD_KIND_TEXT_RUN && index < runs) {
            draw_text_run(r, commands, floats, bytes, index, kept);
        } else if (kind == GFX_CMD_KIND_SPRITE_BATCH && index < batches) {
            draw_batch(r, commands, floats, index);
        }
    }
    ++r.frames;
}

// Rounds half away from zero as lround does (the value is never negative),
// without its library call: this runs for every byte of every picture.
std::uint8_t to_byte(float v) {
    const float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f;
    return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(scaled) + 0.5));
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

void note_asset_root(const char* path) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().asset_root = path == nullptr ? "" : path;
}

void note_sprite(int handle, const char* path, int width, int height) {
    if (handle <= 0 || path == nullptr) return;
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().sprites[handle] = SpriteNote{path, width, height};
    renderer().pictures.erase(handle);
}

void note_font(int handle, const char* path, int size) {
    if (handle <= 0 || path == nullptr) return;
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().fonts[handle] = FontNote{path, size};
}

void note_audio_format(int sample_rate, int channels) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    if (sample_rate > 0) renderer().sample_rate = sample_rate;
    if (channels > 0) renderer().channels = channels;
}

void submit(const std::int32_t* commands, const float* floats, const std::uint8_t* bytes) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    if (r.canvas.empty() || !r.drawing || commands == nullptr || floats == nullptr) return;
    render_frame(r, commands, floats, bytes);
}

bool measure_text(int font, const char* text, float* width) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    if (r.canvas.empty() || text == nullptr) return false;
    FT_Face face = face_for(r, font);
    if (face == nullptr) return false;
    const std::string s(text);
    double advance = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::uint32_t cp = next_code_point(s, &i);
        if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) advance += static_cast<double>(face->glyph->advance.x) / 64.0;
    }
    *width = static_cast<float>(advance);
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

void reset() {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    Renderer& r = renderer();
    r.faces.clear();
    if (r.freetype != nullptr) FT_Done_FreeType(r.freetype);
    r = Renderer();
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
        return 0;
    }
    r.canvas_width = width;
    r.canvas_height = height;
    r.canvas.assign(static_cast<std::size_t>(width) * height * 4, 0.0f);
    for (std::size_t i = 3; i < r.canvas.size(); i += 4) r.canvas[i] = 1.0f;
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

EXPORT uint32_t stand_in_pixel(int x, int y) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    const Renderer& r = renderer();
    if (x < 0 || y < 0 || x >= r.canvas_width || y >= r.canvas_height) return 0;
    const float* px = &r.canvas[(static_cast<std::size_t>(y) * r.canvas_width + x) * 4];
    return (std::uint32_t{to_byte(px[0])} << 24) | (std::uint32_t{to_byte(px[1])} << 16) |
           (std::uint32_t{to_byte(px[2])} << 8) | to_byte(px[3]);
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
        pixels.resize(r.canvas.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = to_byte(r.canvas[i]);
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

EXPORT void stand_in_audio_clock(long long ticks, int ticks_per_second) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    renderer().clock_ticks = ticks;
    renderer().clock_hz = ticks_per_second;
}

EXPORT size_t stand_in_audio_frames(void) {
    std::lock_guard<std::mutex> lock(renderer_mutex());
    return recording_frames(renderer());
}

EXPORT void stand_in_cancel_writes(void) { stand_in_render::cancel_writes(); }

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
