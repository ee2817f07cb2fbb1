// The scripted session's screens keep every text inside the panel or button
// drawn behind it: the session is played in this process as the launcher
// plays it, the stand-in keeps the rectangles and text boxes of every frame it
// draws (the pictured ones), and each text's glyph box is checked against the
// shape under it.
#ifndef VELKOR_SANITIZE_BUILD

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "headless/host_test_dir.hpp"
#include "runtime_bridge/stand_in.hpp"
#include "support/saved_environment.hpp"
#include "tools/headless_host/options.hpp"
#include "tools/stand_in_graphics/stand_in_graphics.h"
#include "velkor/command_frame.h"

namespace {

namespace fs = std::filesystem;
using Item = StandInDrawnItem;

bool same_colour(const Item& a, const Item& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

bool covers(const Item& rect, float x, float y) {
    return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

// The shape behind text item t: the last rectangle drawn before it under the
// centre of its glyph box, with the rectangles of the same colour drawn right
// before and after that one (a rounded panel is such a run of rectangles).
// Empty when the text lies on the clear colour alone.
std::vector<Item> shape_behind(const std::vector<Item>& items, std::size_t t) {
    const Item& text = items[t];
    const float x = (text.left + text.right) * 0.5f, y = (text.top + text.bottom) * 0.5f;
    std::size_t under = t;
    while (under-- > 0) {
        if (items[under].kind == GFX_CMD_KIND_RECT && covers(items[under], x, y)) break;
    }
    if (under >= t) return {};
    const auto part = [&](std::size_t i) {
        return items[i].kind == GFX_CMD_KIND_RECT && same_colour(items[i], items[under]);
    };
    std::size_t first = under, end = under + 1;
    while (first > 0 && part(first - 1)) --first;
    while (end < items.size() && part(end)) ++end;
    return {items.begin() + static_cast<std::ptrdiff_t>(first), items.begin() + static_cast<std::ptrdiff_t>(end)};
}

// A rounded rectangle's rows narrow only towards its top and bottom, so a box
// whose four corners it covers lies inside it.
bool inside(const std::vector<Item>& shape, const Item& box) {
    const float corners[4][2] = {
        {box.left, box.top}, {box.right, box.top}, {box.left, box.bottom}, {box.right, box.bottom}};
    for (const auto& c : corners) {
        bool covered = false;
        for (const Item& rect : shape) covered = covered || covers(rect, c[0], c[1]);
        if (!covered) return false;
    }
    return true;
}

Item bounds(const std::vector<Item>& shape) {
    Item b = shape.front();
    for (const Item& rect : shape) {
        b.left = std::min(b.left, rect.left);
        b.top = std::min(b.top, rect.top);
        b.right = std::max(b.right, rect.right);
        b.bottom = std::max(b.bottom, rect.bottom);
    }
    return b;
}

std::string box_text(const Item& b) {
    std::ostringstream out;
    out << "(" << b.left << ", " << b.top << ") to (" << b.right << ", " << b.bottom << ")";
    return out.str();
}

class PanelText : public HostTestDir {
protected:
    test_support::SavedEnvironment environment;
};

TEST_F(PanelText, EveryTextOfTheScriptedSessionLiesInsideTheShapeDrawnBehindIt) {
    setenv("VELKOR_STORAGE_DIR", (dir / "preferences").c_str(), 1);
    setenv("VELKOR_RUNTIME_LIBRARY_PATH", stand_in_path("full").c_str(), 1);

    // The stand-in the module will load is this one, already keeping items.
    StandIn in;
    in.get<void (*)(int)>("stand_in_render_keep_items")(1);
    void* module = dlopen(VELKOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    void* core = dlopen(VELKOR_HEADLESS_CORE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(core, nullptr) << dlerror();
    const auto run = reinterpret_cast<headless::RunFunction>(dlsym(core, headless::kRunSymbol));
    ASSERT_NE(run, nullptr);
    headless::Options options;
    options.exe_dir = fs::path(VELKOR_HEADLESS_HOST).parent_path().string();
    options.module = VELKOR_MODULE_PATH;
    options.out = (dir / "session").string();
    options.assets = VELKOR_ASSET_ROOT;
    ASSERT_EQ(run(&options, module), headless::kExitFinished);

    const std::size_t frames = in.get<std::size_t (*)()>("stand_in_kept_frames")();
    const auto items_of = in.get<std::size_t (*)(std::size_t, Item*, std::size_t)>("stand_in_kept_items");
    ASSERT_GT(frames, 0u);
    std::set<std::string> checked;
    for (std::size_t f = 0; f < frames; ++f) {
        std::vector<Item> items(items_of(f, nullptr, 0));
        items_of(f, items.data(), items.size());
        for (std::size_t t = 0; t < items.size(); ++t) {
            const Item& text = items[t];
            if (text.kind != GFX_CMD_KIND_TEXT_RUN || text.left >= text.right) continue;
            const std::vector<Item> shape = shape_behind(items, t);
            if (shape.empty()) continue;
            checked.insert(text.text);
            EXPECT_TRUE(inside(shape, text)) << "drawn frame " << f << ": \"" << text.text << "\" covers "
                                             << box_text(text) << ", the shape behind it spans "
                                             << box_text(bounds(shape));
        }
    }
    // The texts that once ran past their panels were among those checked.
    for (const char* text : {"MENU", "THIS OPENS AN EXTERNAL WEBSITE", "CHECK COLOR SHAPE OR NUMBER"}) {
        EXPECT_EQ(checked.count(text), 1u) << text;
    }
}

}  // namespace

#endif
