// The renderer's text faces and their glyphs: a face (font file and pixel
// size) is opened once through FreeType, and a glyph is rendered once into
// coverage bytes kept with its metrics, so a frame's text costs lookups, not
// FreeType calls. Memory is bounded: past kGlyphBytes the kept glyphs are all
// dropped and rendered again as they are asked for. Not thread-safe: the
// renderer's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace stand_in_render {

// A rendered glyph: its coverage bitmap's place against the pen on the
// baseline, and how far the pen moves after it.
struct Glyph {
    bool loaded = false;  // false: FreeType could not load it; it is skipped
    int left = 0;         // bitmap columns from the pen
    int top = 0;          // bitmap rows above the baseline
    int width = 0, rows = 0;
    double advance = 0;                  // pixels
    std::vector<std::uint8_t> coverage;  // width * rows bytes, row by row
};

class GlyphCache {
public:
    // Coverage bytes (and a fixed charge per glyph) kept at most.
    static constexpr std::size_t kGlyphBytes = std::size_t{8} << 20;
    static constexpr std::size_t kGlyphCharge = 64;
    // A font file larger than this is not read (the game's is 0.3 MB; large
    // fonts with every script run to 20 MB).
    static constexpr std::size_t kFontFileBytes = std::size_t{32} << 20;

    struct Face;

    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // The face of the file at that pixel size, opened on first use; nullptr
    // when it cannot be (a failure is remembered too, and said once,
    // load_asset).
    Face* face(const std::string& path, int size);
    // Distance from a text's top to its first baseline, in pixels: its
    // capitals' and digits' ink sits in the middle of a box as tall as the
    // face's size.
    static double baseline(const Face& face);
    // The glyph of a code point, rendered on first use. The reference holds
    // until the next call of glyph().
    const Glyph& glyph(Face& face, std::uint32_t code_point);
    // Closes the face of that file and size, with its glyphs.
    void drop_face(const std::string& path, int size);

    // Bytes the kept glyphs are charged with.
    std::size_t bytes() const { return bytes_; }

private:
    void drop_glyphs();

    FT_LibraryRec_* freetype_ = nullptr;
    std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
    std::size_t bytes_ = 0;
};

}  // namespace stand_in_render
