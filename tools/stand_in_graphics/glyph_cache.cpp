// The renderer's text faces and their rendered glyphs (glyph_cache.hpp).
#include "glyph_cache.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "asset_file.hpp"

namespace stand_in_render {

struct GlyphCache::Face {
    FT_Face face = nullptr;  // nullptr: the file could not be opened at the size
    double baseline = 0;     // pixels from a run's top to its baseline
    std::vector<unsigned char> file;  // the font's bytes, which FreeType reads as long as the face lives
    std::unordered_map<std::uint32_t, Glyph> glyphs;

    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
    }
};

namespace {

// A run's box is the font's size tall (what the library measures as its
// height), and the ink of its capitals and digits sits in the box's middle:
// the baseline lies half the capitals' height below the middle.
//
//   top      ------------
//                 ___        } (size - capital height) / 2
//            |_| |__
//            | | |___        } capital height
//   baseline ------------
//                            } (size - capital height) / 2
//   bottom   ------------
//
// The capitals' height is the ink of 'H' as it is rendered; a font without
// one falls back on its ascender.
double baseline_of(FT_Face face, int size) {
    if (FT_Load_Char(face, 'H', FT_LOAD_RENDER) == 0 && face->glyph->bitmap.rows > 0) {
        return (static_cast<double>(size) + face->glyph->bitmap_top) * 0.5;
    }
    return static_cast<double>(face->size->metrics.ascender) / 64.0;
}

}  // namespace

GlyphCache::GlyphCache() = default;

GlyphCache::~GlyphCache() {
    faces_.clear();
    if (freetype_ != nullptr) FT_Done_FreeType(freetype_);
}

GlyphCache::Face* GlyphCache::face(const std::string& path, int size) {
    auto key = std::make_pair(path, size);
    auto it = faces_.find(key);
    if (it == faces_.end()) {
        auto made = std::make_unique<Face>();
        // The bytes come through the asset opener (no FIFO, device or huge
        // file reaches FreeType), and FreeType reads them from memory.
        AssetBytes read = load_asset(path, kFontFileBytes);
        made->file = std::move(read.bytes);
        if (read.error.empty() && (freetype_ != nullptr || FT_Init_FreeType(&freetype_) == 0)) {
            if (FT_New_Memory_Face(freetype_, made->file.data(), static_cast<FT_Long>(made->file.size()), 0,
                                   &made->face) != 0) {
                made->face = nullptr;
            }
            if (made->face != nullptr && FT_Set_Pixel_Sizes(made->face, 0, static_cast<FT_UInt>(size)) != 0) {
                FT_Done_Face(made->face);
                made->face = nullptr;
            }
        }
        if (made->face != nullptr) made->baseline = baseline_of(made->face, size);
        it = faces_.emplace(std::move(key), std::move(made)).first;
    }
    return it->second->face != nullptr ? it->second.get() : nullptr;
}

double GlyphCache::baseline(const Face& face) { return face.baseline; }

const Glyph& GlyphCache::glyph(Face& face, std::uint32_t code_point) {
    if (auto it = face.glyphs.find(code_point); it != face.glyphs.end()) return it->second;
    Glyph made;
    if (FT_Load_Char(face.face, code_point, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot g = face.face->glyph;
        made.loaded = true;
        made.left = g->bitmap_left;
        made.top = g->bitmap_top;
        made.width = static_cast<int>(g->bitmap.width);
        made.rows = static_cast<int>(g->bitmap.rows);
        made.advance = static_cast<double>(g->advance.x) / 64.0;
        made.coverage.resize(static_cast<std::size_t>(made.width) * made.rows);
        for (int row = 0; row < made.rows; ++row) {
            std::memcpy(made.coverage.data() + static_cast<std::size_t>(row) * made.width,
                        g->bitmap.buffer + static_cast<std::ptrdiff_t>(row) * g->bitmap.pitch,
                        static_cast<std::size_t>(made.width));
        }
    }
    const std::size_t charge = made.coverage.size() + kGlyphCharge;
    if (bytes_ + charge > kGlyphBytes) drop_glyphs();
    bytes_ += charge;
    return face.glyphs.emplace(code_point, std::move(made)).first->second;
}

void GlyphCache::drop_face(const std::string& path, int size) {
    auto it = faces_.find(std::make_pair(path, size));
    if (it == faces_.end()) return;
    for (const auto& [code_point, glyph] : it->second->glyphs) bytes_ -= glyph.coverage.size() + kGlyphCharge;
    faces_.erase(it);
}

void GlyphCache::drop_glyphs() {
    for (auto& [key, face] : faces_) face->glyphs.clear();
    bytes_ = 0;
}

}  // namespace stand_in_render
