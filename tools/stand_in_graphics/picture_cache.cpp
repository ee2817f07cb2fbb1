// The renderer's sprite pictures, rasterised and tinted once (picture_cache.hpp).
#include "picture_cache.hpp"

#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "asset_file.hpp"

namespace stand_in_render {
namespace {

// Whether the bytes hold `word` once ASCII letters are compared without case
// and ASCII white space is skipped, as a URL parser drops tabs and line
// breaks within an address.
bool holds_loosely(const std::vector<unsigned char>& bytes, std::string_view word) {
    std::size_t matched = 0;
    for (const unsigned char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
        matched = std::tolower(c) == word[matched] ? matched + 1 : (std::tolower(c) == word[0] ? 1 : 0);
        if (matched == word.size()) return true;
    }
    return false;
}

bool holds(const std::vector<unsigned char>& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// librsvg and the libraries under it (GLib's types, fonts, caches) keep
// state for the life of the process: once loaded they stay, also after this
// library is unloaded, so that a copy loaded again later finds them as they
// were, and what they keep is not found unreferenced (a leak) when the
// process ends.
__attribute__((constructor)) void keep_picture_libraries() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&rsvg_handle_new_from_data), &info) != 0 && info.dli_fname != nullptr) {
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

}  // namespace

// Why an SVG file is not drawn, or nullptr. A picture is drawn from its own
// shapes: whatever else it names, librsvg, given no base file, reads from no
// file, but it would still decode an image written into the picture as a
// data: address, however large (a 30000x30000 PNG of zeros fits in 3.5 MB
// and took 16 s and 6 GB). Such an address is looked for in every form the
// XML and CSS parsers would undo: character and entity references, CSS
// escapes, other character encodings, gzip, letter case and white space. What
// could hide one is refused as well; the game's pictures use none of it.
const char* unsafe_svg(const std::vector<unsigned char>& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) return "a compressed SVG";
    if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) return "not UTF-8 text";
    std::size_t first = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    while (first < bytes.size() && std::isspace(bytes[first]) != 0) ++first;
    if (first == bytes.size() || bytes[first] != '<') return "not UTF-8 text";
    // An encoding named in the XML declaration must be UTF-8 or ASCII.
    static constexpr std::string_view kDeclaration = "<?xml";
    if (bytes.size() - first >= kDeclaration.size() &&
        std::equal(kDeclaration.begin(), kDeclaration.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first))) {
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(first);
        const std::string_view end_mark = "?>";
        const auto end = std::search(begin, bytes.end(), end_mark.begin(), end_mark.end());
        std::string declaration(begin, end);
        for (char& c : declaration) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::size_t at = declaration.find("encoding"); at != std::string::npos) {
            at = declaration.find_first_not_of(" \t\r\n=", at + 8);
            const std::size_t end_of_name = at == std::string::npos ? at : declaration.find(declaration[at], at + 1);
            const std::string name = end_of_name == std::string::npos ? "" : declaration.substr(at + 1, end_of_name - at - 1);
            if (name != "utf-8" && name != "us-ascii") return "not UTF-8 text";
        }
    }
    if (holds(bytes, "<!ENTITY")) return "it declares entities";
    // Only the five named references of XML itself: no character references.
    for (auto at = std::find(bytes.begin(), bytes.end(), '&'); at != bytes.end();
         at = std::find(at + 1, bytes.end(), '&')) {
        bool named = false;
        for (const std::string_view ok : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
            named = named || (static_cast<std::size_t>(bytes.end() - at) >= ok.size() &&
                              std::equal(ok.begin(), ok.end(), at));
        }
        if (!named) return "it holds character references";
    }
    if (std::find(bytes.begin(), bytes.end(), '\\') != bytes.end()) return "it holds CSS escapes";
    if (holds_loosely(bytes, "data:")) return "it holds a data: address";
    return nullptr;
}

std::string resolve(const std::string& root, const std::string& path) {
    if (root.empty() || (!path.empty() && path[0] == '/')) return path;
    return root + "/" + path;
}

void PictureCache::note(int handle, std::string path, int width, int height) {
    forget(handle);
    sprites_[handle] = Sprite{std::move(path), width, height, false, {}};
}

void PictureCache::forget(int handle) {
    auto sprite = sprites_.find(handle);
    if (sprite == sprites_.end()) return;
    picture_bytes_ -= sprite->second.rgba.size();
    sprites_.erase(sprite);
    for (auto it = tinted_.lower_bound({handle, 0}); it != tinted_.end() && it->first.first == handle;) {
        tinted_bytes_ -= it->second.bytes();
        it = tinted_.erase(it);
    }
}

void PictureCache::forget_all() {
    sprites_.clear();
    tinted_.clear();
    picture_bytes_ = tinted_bytes_ = 0;
}

// The sprite's picture at its loaded size, from its SVG file on first use.
const PictureCache::Sprite* PictureCache::rasterised(int handle) {
    auto it = sprites_.find(handle);
    if (it == sprites_.end() || it->second.width <= 0 || it->second.height <= 0) return nullptr;
    Sprite& s = it->second;
    if (s.rasterised) return s.rgba.empty() ? nullptr : &s;
    s.rasterised = true;
    const std::string path = resolve(root_, s.path);
    if (s.width > kPictureSide || s.height > kPictureSide) {
        say_left_out(path + ": asked for at " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                     ", larger than " + std::to_string(kPictureSide) + "x" + std::to_string(kPictureSide) + " pixels");
        return nullptr;
    }
    const AssetBytes file = load_asset(path, kPictureFileBytes);
    if (!file.error.empty()) return nullptr;
    if (const char* why = unsafe_svg(file.bytes); why != nullptr) {
        say_left_out(path + ": " + why);
        return nullptr;
    }
    // From the bytes, with no base file: librsvg reads no other file that
    // the picture names.
    GError* error = nullptr;
    RsvgHandle* svg = rsvg_handle_new_from_data(file.bytes.data(), file.bytes.size(), &error);
    if (svg == nullptr) {
        say_left_out(path + ": not a picture librsvg can read" +
                     (error != nullptr ? std::string(" (") + error->message + ")" : std::string()));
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
        s.rgba.resize(static_cast<std::size_t>(s.width) * s.height * 4);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Pictures are mostly runs of one colour: a pixel like the one before
        // is copied rather than divided out again.
        std::uint32_t last_argb = 0;
        std::uint8_t last[4] = {0, 0, 0, 0};
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                std::uint32_t argb;
                std::memcpy(&argb, data + y * stride + x * 4, 4);
                std::uint8_t* out = &s.rgba[(static_cast<std::size_t>(y) * s.width + x) * 4];
                if (argb != last_argb) {
                    const unsigned a = argb >> 24;
                    for (int k = 0; k < 3; ++k) {
                        const unsigned premultiplied = (argb >> (16 - 8 * k)) & 0xFF;
                        last[k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, premultiplied * 255 / a));
                    }
                    last[3] = static_cast<std::uint8_t>(a);
                    last_argb = argb;
                }
                std::memcpy(out, last, 4);
            }
        }
        picture_bytes_ += s.rgba.size();
    }
    cairo_surface_destroy(surface);
    g_object_unref(svg);
    return s.rgba.empty() ? nullptr : &s;
}

// Drops the tinted pictures drawn longest ago until `bytes` more fit.
void PictureCache::make_room(std::size_t bytes) {
    while (!tinted_.empty() && tinted_bytes_ + bytes > kTintedBytes) {
        auto oldest = std::min_element(tinted_.begin(), tinted_.end(),
                                       [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        tinted_bytes_ -= oldest->second.bytes();
        tinted_.erase(oldest);
    }
}

const Tinted* PictureCache::tinted(int handle, std::uint32_t tint) {
    ++draws_;
    if (auto it = tinted_.find({handle, tint}); it != tinted_.end()) {
        it->second.used = draws_;
        return &it->second;
    }
    const Sprite* sprite = rasterised(handle);
    if (sprite == nullptr) return nullptr;
    const Rgba shade{((tint >> 24) & 0xFF) / 255.0f, ((tint >> 16) & 0xFF) / 255.0f, ((tint >> 8) & 0xFF) / 255.0f,
                     (tint & 0xFF) / 255.0f};
    Tinted t;
    t.width = sprite->width;
    t.height = sprite->height;
    const std::size_t pixels = static_cast<std::size_t>(t.width) * t.height;
    t.kind.resize(pixels);
    t.value.resize(pixels);
    // Each picture colour is worked out once (the colours over the canvas
    // are kept once each), and how many pixels have each colour over the
    // canvas is counted.
    struct Worked {
        Tinted::Kind kind;
        std::uint32_t value;
    };
    std::unordered_map<std::uint32_t, Worked> worked;
    std::vector<std::size_t> uses;
    std::uint32_t last_colour = 0;
    const Worked* last = nullptr;  // the colour of the pixel before, looked up without hashing
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &sprite->rgba[i * 4];
        std::uint32_t colour;
        std::memcpy(&colour, p, 4);
        if (last != nullptr && colour == last_colour) {
            t.kind[i] = last->kind;
            t.value[i] = last->value;
            if (last->kind == Tinted::kBlend) ++uses[last->value];
            continue;
        }
        auto [it, added] = worked.try_emplace(colour);
        if (added) {
            const Rgba c{p[0] / 255.0f * shade.r, p[1] / 255.0f * shade.g, p[2] / 255.0f * shade.b, shade.a};
            const float coverage = p[3] / 255.0f;
            const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
            if (a <= 0.0f) {
                it->second = Worked{Tinted::kSkip, 0};
            } else if (a >= 1.0f) {
                // Nothing of the canvas stays: the pixel is the colour, opaque.
                it->second = Worked{Tinted::kStore, opaque(c.r, c.g, c.b)};
            } else {
                it->second = Worked{Tinted::kBlend, static_cast<std::uint32_t>(t.blends.size())};
                t.blends.push_back(over(c, a));
                uses.push_back(0);
            }
        }
        last_colour = colour;
        last = &it->second;
        t.kind[i] = last->kind;
        t.value[i] = last->value;
        if (last->kind == Tinted::kBlend) ++uses[last->value];
    }
    std::vector<std::uint32_t> table_of(t.blends.size(), UINT32_MAX);
    for (std::size_t b = 0; b < t.blends.size(); ++b) {
        if (uses[b] < Tinted::kTableFrom) continue;
        table_of[b] = static_cast<std::uint32_t>(t.tables.size());
        t.tables.emplace_back(t.blends[b]);
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        if (t.kind[i] == Tinted::kBlend && table_of[t.value[i]] != UINT32_MAX) {
            t.kind[i] = Tinted::kTable;
            t.value[i] = table_of[t.value[i]];
        }
    }
    t.blends.shrink_to_fit();
    make_room(t.bytes());
    t.used = draws_;
    tinted_bytes_ += t.bytes();
    return &tinted_.emplace(std::make_pair(handle, tint), std::move(t)).first->second;
}

}  // namespace stand_in_render
