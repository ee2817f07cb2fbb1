// Fuzzes one native atlas optimisation attempt: the bytes become a snapshot
// served by fake library entry points, and whatever plan reaches the stage call
// is checked against the snapshot and against a traced planner run on the same
// input.
//
// Byte format (read front to back; every read past the end gives 0). Numbers
// are LEB128 varints, so small values take one byte and any value can appear.
//   switches      byte: bit 0 token read (else 1), bit 1 snapshot flags read
//                 (else 1), bit 2 stage peak cap read (else the largest u64),
//                 bit 3 a pair pattern follows the listed pairs
//   [token] [flags] [cap]                      varints, when switched on
//   page shapes   byte n (1 + n % 4 shapes), each: width, height, usable_x,
//                 usable_y, padding
//   sprite sizes  byte n (1 + n % 8 sizes), each: width, height
//   pages         varint n (1 + n % 256 pages), each: byte select (bits 0-1
//                 shape, bits 2-3 group - 1), varint mask, then the masked
//                 fields as varints in this order: page_index, width, height,
//                 usable_x, usable_y, padding, flags, compatibility_flags,
//                 group_id, allocation_bytes. Unmasked fields: the position
//                 in the list, the shape, 0x10, 1, the selected group, and
//                 width * height * 4.
//   residents     varint n (1 + n % 513 residents), each: byte select (bits
//                 0-2 size), varint page (position in the page list, modulo),
//                 varint mask, then the masked fields: handle, width, height,
//                 page_index, x, y, padding, flags, group_id. Unmasked fields:
//                 position + 1, the size, the page's index, the next free spot
//                 of a row layout on the page, the page's padding, 1 and the
//                 page's group.
//   pairs         varint n (n % 8193 pairs), each: varint from and to
//                 (resident positions, modulo), varint weight
//   pattern       varints per_sprite (% 65), step_i, step_k, weight_spread,
//                 byte (bit 0: keep repeats): resident i pairs with residents
//                 (i * step_i + k * step_k) % count for k = 1..per_sprite,
//                 weight 1 + (i * 31 + k) % weight_spread, up to 8192 pairs.
// The defaults make a snapshot that reaches deep planning; masks, raw values
// and shared sizes let the fuzzer reach every rejection from there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "runtime/atlas/atlas_native_plan_input.hpp"
#include "runtime/atlas/atlas_placement.hpp"
#include "tests/atlas/atlas_snapshot_answer.hpp"
#include "velkor/atlas.h"

namespace {

using velkor::NativeAtlasSnapshotV1;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            value |= std::uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) break;
        }
        return value;
    }

    std::uint32_t u32() { return static_cast<std::uint32_t>(varint()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr std::size_t kMaxResidents = 513;  // one more than the bridge plans
constexpr std::size_t kMaxPages = 256;
constexpr std::size_t kMaxPairs = 8192;

struct PageShape {
    std::uint32_t width, height, usable_x, usable_y, padding;
};

// A row layout per page, so that default positions do not overlap.
struct RowCursor {
    std::uint64_t x = 0, y = 0, row_height = 0;
    bool started = false;
};

template <class T>
void masked(Bytes& in, std::uint64_t mask, int bit, T& field) {
    if ((mask >> bit) & 1) field = static_cast<T>(in.varint());
}

NativeAtlasSnapshotV1 decode(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    NativeAtlasSnapshotV1 s;
    const std::uint8_t switches = in.byte();
    s.snapshot_token = (switches & 1) ? in.varint() : 1;
    s.flags = (switches & 2) ? in.u32() : 1;
    s.stage_peak_cap_bytes = (switches & 4) ? in.varint() : std::numeric_limits<std::uint64_t>::max();

    std::vector<PageShape> shapes(1 + in.byte() % 4);
    for (PageShape& p : shapes) p = {in.u32(), in.u32(), in.u32(), in.u32(), in.u32()};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes(1 + in.byte() % 8);
    for (auto& [w, h] : sizes) w = in.u32(), h = in.u32();

    s.pages.resize(1 + in.varint() % kMaxPages);
    for (std::size_t i = 0; i < s.pages.size(); ++i) {
        NativeAtlasPageV1& p = s.pages[i];
        const std::uint8_t select = in.byte();
        const PageShape& shape = shapes[(select & 3) % shapes.size()];
        p = {};
        p.page_index = static_cast<std::uint32_t>(i);
        p.width = shape.width, p.height = shape.height;
        p.usable_x = shape.usable_x, p.usable_y = shape.usable_y, p.padding = shape.padding;
        p.flags = 0x10;
        p.compatibility_flags = 1;
        p.group_id = 1 + ((select >> 2) & 3);
        const std::uint64_t mask = in.varint();
        masked(in, mask, 0, p.page_index);
        masked(in, mask, 1, p.width);
        masked(in, mask, 2, p.height);
        masked(in, mask, 3, p.usable_x);
        masked(in, mask, 4, p.usable_y);
        masked(in, mask, 5, p.padding);
        masked(in, mask, 6, p.flags);
        masked(in, mask, 7, p.compatibility_flags);
        masked(in, mask, 8, p.group_id);
        p.allocation_bytes = std::uint64_t{p.width} * p.height * 4;  // wraps for huge pages, as it may
        masked(in, mask, 9, p.allocation_bytes);
    }

    std::vector<RowCursor> rows(s.pages.size());
    s.residents.resize(1 + in.varint() % kMaxResidents);
    for (std::size_t i = 0; i < s.residents.size(); ++i) {
        NativeAtlasResidentV1& r = s.residents[i];
        const auto& [w, h] = sizes[in.byte() % 8 % sizes.size()];
        const std::size_t on = in.varint() % s.pages.size();
        const NativeAtlasPageV1& page = s.pages[on];
        r = {};
        r.handle = static_cast<std::int32_t>(i + 1);
        r.width = r.logical_width = r.allocation_width = w;
        r.height = r.logical_height = r.allocation_height = h;
        r.page_index = page.page_index;
        r.padding = page.padding;
        r.flags = 1;
        r.group_id = page.group_id;
        const std::uint64_t mask = in.varint();
        masked(in, mask, 0, r.handle);
        masked(in, mask, 1, r.width);
        masked(in, mask, 2, r.height);
        masked(in, mask, 3, r.page_index);
        const bool placed = ((mask >> 4) & 3) != 0;
        masked(in, mask, 4, r.x);
        masked(in, mask, 5, r.y);
        masked(in, mask, 6, r.padding);
        masked(in, mask, 7, r.flags);
        masked(in, mask, 8, r.group_id);
        if (!placed) {
            // Next spot in a row from the usable corner; a new row when the
            // page is too narrow. Rows may run off the page: the planner says so.
            RowCursor& c = rows[on];
            const std::uint64_t pad = r.padding, pw = r.width + 2 * pad, ph = r.height + 2 * pad;
            if (!c.started) c = {page.usable_x, page.usable_y, 0, true};
            if (c.x + pw > page.width && c.x > page.usable_x) c = {page.usable_x, c.y + c.row_height, 0, true};
            r.x = static_cast<std::uint32_t>(c.x + pad);
            r.y = static_cast<std::uint32_t>(c.y + pad);
            c.x += pw;
            c.row_height = std::max(c.row_height, ph);
        }
        r.normalized_path_hash = i;
    }

    const std::size_t n = s.residents.size();
    s.pairs.resize(in.varint() % (kMaxPairs + 1));
    for (NativeAtlasPairV1& p : s.pairs) {
        p.from_handle = s.residents[in.varint() % n].handle;
        p.to_handle = s.residents[in.varint() % n].handle;
        p.weight = in.varint();
    }
    if (switches & 8) {
        const std::uint64_t per_sprite = in.varint() % 65, step_i = in.varint(), step_k = in.varint();
        const std::uint64_t spread = std::max<std::uint64_t>(1, in.varint());
        const bool keep_repeats = in.byte() & 1;
        std::set<std::pair<std::size_t, std::size_t>> seen;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::uint64_t k = 1; k <= per_sprite && s.pairs.size() < kMaxPairs; ++k) {
                const std::size_t to = (i * step_i + k * step_k) % n;
                if (to == i || (!keep_repeats && !seen.insert({i, to}).second)) continue;
                s.pairs.push_back({s.residents[i].handle, s.residents[to].handle, 1 + (i * 31 + k) % spread});
            }
        }
    }
    return s;
}

// ---- the fake library ----------------------------------------------------------

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "atlas plan fuzzer: %s\n", what);
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) fail(what);
}

struct Library {
    const NativeAtlasSnapshotV1* snapshot = nullptr;
    bool staged = false;
    std::vector<NativeAtlasPlanPageV1> pages;
    std::vector<NativeAtlasPlacementV1> placements;
    int commits = 0;
};

Library library;

const NativeAtlasSnapshotV1& reset_snapshot() {
    static const NativeAtlasSnapshotV1 s = [] {
        NativeAtlasSnapshotV1 r;
        r.residents.resize(1);
        r.pages.resize(1);
        r.pairs.resize(1);
        r.snapshot_token = r.flags = 1;
        return r;
    }();
    return s;
}

// Query entry point 1 serves the fuzzed snapshot. Entry point 0 serves a
// snapshot that the bridge claims and then gives up on (one page), so the
// attempt after it is due and its snapshot is not the last one attempted,
// whatever came before.
template <int N>
std::int32_t query(std::uint64_t* token, std::uint32_t* renderer, std::uint64_t* asset, std::uint32_t* flags,
                   std::uint64_t* cap, NativeAtlasResidentV1* residents, std::uint32_t resident_capacity,
                   std::uint32_t* resident_count, NativeAtlasPageV1* pages, std::uint32_t page_capacity,
                   std::uint32_t* page_count, NativeAtlasPairV1* pairs, std::uint32_t pair_capacity,
                   std::uint32_t* pair_count) {
    velkor::atlas_fake::answer_query(N == 0 ? reset_snapshot() : *library.snapshot, token, renderer, asset, flags, cap,
                                     residents, resident_capacity, resident_count, pages, page_capacity, page_count,
                                     pairs, pair_capacity, pair_count);
    return 1;
}

std::int32_t stage(std::uint64_t, const NativeAtlasPlanPageV1* pages, std::uint32_t page_count,
                   const NativeAtlasPlacementV1* placements, std::uint32_t placement_count) {
    require(!library.staged, "a plan was staged twice in one attempt");
    library.staged = true;
    library.pages.assign(pages, pages + page_count);
    library.placements.assign(placements, placements + placement_count);
    return 1;
}

std::int32_t commit(std::uint64_t) {
    ++library.commits;
    return 1;
}

// ---- what a plan must hold ------------------------------------------------------

bool page_may_move(const NativeAtlasPageV1& p) { return (p.flags & 0x3F) == 0x10 && p.compatibility_flags == 1; }

// The library takes the last record of a page index.
std::map<std::uint32_t, const NativeAtlasPageV1*> last_records(const NativeAtlasSnapshotV1& s) {
    std::map<std::uint32_t, const NativeAtlasPageV1*> last;
    for (const NativeAtlasPageV1& p : s.pages) last[p.page_index] = &p;
    return last;
}

// The snapshot as the library means it: pages holding a sprite that may not
// move, and the records of the pages a plan may use.
struct Movable {
    std::set<std::uint32_t> pinned;
    std::map<std::uint32_t, const NativeAtlasPageV1*> pages;  // by index
    std::map<std::int32_t, const NativeAtlasResidentV1*> residents;  // by handle
};

Movable movable(const NativeAtlasSnapshotV1& s) {
    const auto last = last_records(s);
    Movable m;
    for (const NativeAtlasResidentV1& r : s.residents) {
        const auto it = last.find(r.page_index);
        if (it == last.end()) continue;  // the attempt gives up: nothing may be staged
        const NativeAtlasPageV1& p = *it->second;
        if (r.handle < 1 || (r.flags & 1) == 0 || r.group_id == 0 || r.group_id != p.group_id || !page_may_move(p) ||
            r.padding != p.padding) {
            m.pinned.insert(r.page_index);
        }
    }
    for (const NativeAtlasPageV1& p : s.pages) {
        if (p.group_id != 0 && page_may_move(p) && m.pinned.count(p.page_index) == 0) m.pages.emplace(p.page_index, &p);
    }
    for (const NativeAtlasResidentV1& r : s.residents) {
        if (m.pages.count(r.page_index) != 0) m.residents.emplace(r.handle, &r);
    }
    return m;
}

struct Rect {
    std::uint64_t x0, y0, x1, y1;
};

void check_staged_plan(const NativeAtlasSnapshotV1& s) {
    const Movable m = movable(s);
    require(library.placements.size() == m.residents.size(), "a movable sprite is missing from the plan");
    std::set<std::int32_t> placed;
    std::vector<std::vector<Rect>> by_slot(library.pages.size());
    for (const NativeAtlasPlacementV1& p : library.placements) {
        require(placed.insert(p.handle).second, "a sprite is placed twice");
        const auto r = m.residents.find(p.handle);
        require(r != m.residents.end(), "a placed sprite is not a movable sprite");
        require(p.page_slot < library.pages.size(), "a placement names no plan page");
        const std::uint32_t index = library.pages[p.page_slot].page_index;
        require(m.pinned.count(index) == 0, "a plan uses a page holding a sprite that may not move");
        const auto page = m.pages.find(index);
        require(page != m.pages.end(), "a plan uses a page that may not be planned");
        const NativeAtlasPageV1& extent = *page->second;
        const NativeAtlasResidentV1& sprite = *r->second;
        require(sprite.group_id == extent.group_id, "a sprite is placed on a page of another group");
        const std::uint64_t pad = sprite.padding;
        require(p.x >= pad && p.y >= pad, "a placement starts before its padding");
        const Rect slot{p.x - pad, p.y - pad, p.x + sprite.width + pad, p.y + sprite.height + pad};
        require(slot.x0 >= extent.usable_x && slot.y0 >= extent.usable_y && slot.x1 <= extent.width &&
                    slot.y1 <= extent.height,
                "a placement lies outside its page's usable area");
        by_slot[p.page_slot].push_back(slot);
    }
    for (std::vector<Rect>& rects : by_slot) {
        require(!rects.empty(), "a plan page receives no sprite");
        std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size() && rects[j].x0 < rects[i].x1; ++j) {
                require(rects[j].y0 >= rects[i].y1 || rects[i].y0 >= rects[j].y1, "two placements overlap");
            }
        }
    }
}

// The planner run on what the bridge hands it, traced: its attempt count, and
// the plan it must have staged.
void check_against_traced_run(const NativeAtlasSnapshotV1& s) {
    const bool plannable = s.snapshot_token != 0 && (s.flags & 7) == 1 && !s.pairs.empty() &&
                           s.residents.size() <= velkor::kAtlasMaxSprites;
    const std::optional<velkor::AtlasPlanInput> input =
        plannable ? velkor::native_atlas_plan_input(s) : std::nullopt;
    if (!input) {
        require(!library.staged, "a plan was staged for a snapshot that is not planned");
        return;
    }
    velkor::atlas_detail::PlanTrace trace;
    const velkor::AtlasPlanOutcome out = velkor::atlas_detail::plan_atlas_affinity_traced(*input, trace);
    require(trace.attempts <= velkor::kAtlasMaxPlacementAttempts, "the attempt count exceeds the budget");
    require(trace.clustering_attempts <= trace.attempts, "clustering counts more attempts than the run");
    if (out.rejection == static_cast<std::uint8_t>(velkor::AtlasPlanRejection::AttemptBudgetExhausted)) {
        require(trace.attempts == velkor::kAtlasMaxPlacementAttempts, "the budget ran out before it was spent");
    }
    require(out.accepted() == out.plan.has_value(), "a plan comes with a rejection, or none without");
    // A plan made on a record of a page index whose last record may not be
    // planned is not staged: the library would take that last record.
    const auto last = last_records(s);
    const bool stageable = out.plan && std::all_of(out.plan->pages.begin(), out.plan->pages.end(),
                                                   [&](const velkor::AtlasPlannedPage& p) {
                                                       const NativeAtlasPageV1& record = *last.at(p.page_index);
                                                       return record.group_id != 0 && page_may_move(record);
                                                   });
    require(library.staged == stageable, "the staged plan and the planner's outcome disagree");
    if (!stageable) return;

    const velkor::AtlasPlan& plan = *out.plan;
    const velkor::AtlasPlanMetrics& after = plan.metrics;
    require(after.split_weight_after < after.split_weight_before, "an accepted plan splits no less weight");
    require(after.resident_bytes_after <= input->resident_byte_budget &&
                after.stage_peak_bytes <= input->stage_peak_cap_bytes,
            "an accepted plan is over budget");
    require(library.pages.size() == plan.pages.size() && library.placements.size() == plan.placements.size(),
            "the staged records differ from the plan in number");
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        require(library.pages[i].page_index == plan.pages[i].page_index, "a staged page differs from the plan");
    }
    for (std::size_t i = 0; i < plan.placements.size(); ++i) {
        const velkor::AtlasPlacement& want = plan.placements[i];
        const NativeAtlasPlacementV1& got = library.placements[i];
        require(static_cast<std::uint64_t>(static_cast<std::int64_t>(got.handle)) == want.handle &&
                    library.pages[got.page_slot].page_index == want.page_index && got.x == want.x && got.y == want.y,
                "a staged placement differs from the plan");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const NativeAtlasSnapshotV1 snapshot = decode(data, size);
    library = Library{};
    require(velkor_atlas_optimize_v1(query<0>, stage, commit) == 0 && !library.staged, "the reset attempt planned");
    library.snapshot = &snapshot;
    const std::uint8_t result = velkor_atlas_optimize_v1(query<1>, stage, commit);
    require(result == (library.staged ? 1 : 0) && library.commits == result, "the result does not follow the commit");
    if (library.staged) check_staged_plan(snapshot);
    check_against_traced_run(snapshot);
    library.snapshot = nullptr;
    return 0;
}
