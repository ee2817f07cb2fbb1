// The renderer's sprite pictures: each noted sprite is rasterised once from its
// SVG file (read through the asset opener, drawn by librsvg from the bytes)
// at its loaded size, and each tint it is drawn with is
// worked out once per picture pixel (skipped, stored as a canvas pixel, or a
// colour blended over the canvas), so drawing a sprite costs lookups. Tinted
// pictures are bounded: past kTintedBytes the ones drawn longest ago go. A
// forgotten sprite takes its pictures with it. Not thread-safe: the
// renderer's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pixel_blend.hpp"

namespace stand_in_render {

// A picture as one tint draws it, per picture pixel: nothing, a canvas pixel
// stored, or a colour over the canvas pixel, computed or, for a colour that
// many pixels share (the fill of a see-through shape), looked up.
struct Tinted {
    enum Kind : std::uint8_t { kSkip, kStore, kBlend, kTable };
    // Pixels of one colour from which it gets a table.
    static constexpr std::size_t kTableFrom = 4096;

    int width = 0, height = 0;
    std::vector<std::uint8_t> kind;
    std::vector<std::uint32_t> value;  // kStore: the canvas pixel; kBlend, kTable: index in blends, tables
    std::vector<Over> blends;
    std::vector<OverTable> tables;
    std::uint64_t used = 0;  // the draw count when last asked for

    std::size_t bytes() const {
        return kind.size() + value.size() * 4 + blends.size() * sizeof(Over) + tables.size() * sizeof(OverTable);
    }
};

class PictureCache {
public:
    static constexpr std::size_t kTintedBytes = std::size_t{48} << 20;
    // A picture is drawn at most this many pixels wide and high (the game's
    // largest is 512 by 512), and from an SVG file of at most this many bytes
    // (the game's are under 1 KB).
    static constexpr int kPictureSide = 4096;
    static constexpr std::size_t kPictureFileBytes = std::size_t{1} << 20;

    // A sprite's picture file (relative to root unless absolute) and size.
    void note(int handle, std::string path, int width, int height);
    void forget(int handle);
    void forget_all();
    void set_root(std::string root) { root_ = std::move(root); }
    const std::string& root() const { return root_; }

    // Rasterises the sprite's picture now rather than when it is first drawn.
    void rasterise(int handle) { rasterised(handle); }

    // The sprite's picture in the tint (red, green, blue, alpha from the top
    // byte down); nullptr when the sprite is unknown or its picture cannot be
    // drawn. The pointer holds until the next call of tinted().
    const Tinted* tinted(int handle, std::uint32_t tint);

    // Bytes the rasterised and tinted pictures take.
    std::size_t bytes() const { return picture_bytes_ + tinted_bytes_; }

private:
    struct Sprite {
        std::string path;
        int width = 0, height = 0;
        bool rasterised = false;        // tried already
        std::vector<std::uint8_t> rgba;  // straight alpha; empty when it could not be drawn
    };

    const Sprite* rasterised(int handle);
    void make_room(std::size_t bytes);

    std::string root_;
    std::map<int, Sprite> sprites_;
    std::map<std::pair<int, std::uint32_t>, Tinted> tinted_;
    std::size_t picture_bytes_ = 0, tinted_bytes_ = 0;
    std::uint64_t draws_ = 0;
};

// A path as the renderer opens it: relative ones under the asset root.
std::string resolve(const std::string& root, const std::string& path);

// Why the bytes of an SVG file are not drawn (a data: address, or what could
// hide one from this look), or nullptr when they may be.
const char* unsafe_svg(const std::vector<unsigned char>& bytes);

}  // namespace stand_in_render
