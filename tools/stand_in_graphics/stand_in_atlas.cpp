// The stand-in's native atlas. It keeps records in the library's own layouts
// and moves residents as a committed plan says; it checks nothing else.
#include "stand_in_atlas.hpp"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "stand_in_graphics.h"

namespace {

// One resident record in the library's own layout, copied byte for byte to and from the callers'
// buffers; only handle, page_index, x and y are read or changed here, and only by commit_plan.
struct Resident {
    std::int32_t handle;
    std::uint32_t width, height, logical_width, logical_height, page_index, x, y, allocation_width,
        allocation_height, padding, flags;
    std::uint64_t group_id;
    std::uint8_t reserved[24];
    std::uint64_t normalized_path_hash;
};
struct Page {
    std::uint32_t page_index, width, height, usable_x, usable_y, padding, reserved_header_height, flags,
        compatibility_flags, alignment;
    std::uint64_t group_id, allocation_bytes;
};
struct Pair {
    std::int32_t from_handle, to_handle;
    std::uint64_t weight;
};
struct Placement {
    std::int32_t handle;
    std::uint32_t page_slot, x, y;
};
// The callers' buffers are read and written with memcpy as arrays of these structs, so each size
// must match the library's record exactly. For example, a Resident is 48 bytes of 32-bit fields,
// then group_id, 24 reserved bytes and the hash: 88 in all.
static_assert(sizeof(Resident) == 88 && sizeof(Page) == 56 && sizeof(Pair) == 16 && sizeof(Placement) == 16);

// A plan kept by stage_plan until commit_plan; its token is the snapshot it was staged against.
struct Staged {
    std::uint64_t token;
    std::vector<Page> pages;
    std::vector<Placement> placements;
};

// The one atlas behind every entry below, guarded by atlas_mutex(). present stays false until
// stand_in_atlas_set, and while it is false query and stage_plan answer 0.
struct Atlas {
    bool present = false;
    std::uint64_t token = 0;
    std::uint32_t renderer_generation = 0;
    std::uint64_t asset_generation = 0;
    std::uint32_t flags = 0;
    std::uint64_t stage_peak_cap_bytes = 0;
    std::vector<Resident> residents;
    std::vector<Page> pages;
    std::vector<Pair> pairs;
    std::int32_t sizing_result = 1;
    bool grow_after_sizing = false;
    std::optional<Staged> staged;
    unsigned commits = 0;
};

std::mutex& atlas_mutex() {
    static std::mutex m;
    return m;
}

Atlas& atlas() {
    static Atlas a;
    return a;
}

// count records read from data; with a count of zero, data is never touched and may be null.
template <class T>
std::vector<T> copy_records(const void* data, std::size_t count) {
    std::vector<T> out(count);
    if (count != 0) std::memcpy(out.data(), data, count * sizeof(T));
    return out;
}

// Copies at most capacity records; the callers still get the full counts from query, so they can
// see that their buffers were too small.
template <class T>
void write_records(const std::vector<T>& records, void* out, std::uint32_t capacity) {
    const std::size_t n = records.size() < capacity ? records.size() : capacity;
    if (out != nullptr && n != 0) std::memcpy(out, records.data(), n * sizeof(T));
}

}  // namespace

namespace stand_in_atlas {

std::int32_t query(std::uint64_t* snapshot_token, std::uint32_t* renderer_generation, std::uint64_t* asset_generation,
                   std::uint32_t* flags, std::uint64_t* stage_peak_cap_bytes, void* residents,
                   std::uint32_t resident_capacity, std::uint32_t* resident_count, void* pages,
                   std::uint32_t page_capacity, std::uint32_t* page_count, void* pairs, std::uint32_t pair_capacity,
                   std::uint32_t* pair_count) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    Atlas& a = atlas();
    if (!a.present) return 0;
    *snapshot_token = a.token;
    *renderer_generation = a.renderer_generation;
    *asset_generation = a.asset_generation;
    *flags = a.flags;
    *stage_peak_cap_bytes = a.stage_peak_cap_bytes;
    *resident_count = static_cast<std::uint32_t>(a.residents.size());
    *page_count = static_cast<std::uint32_t>(a.pages.size());
    *pair_count = static_cast<std::uint32_t>(a.pairs.size());
    write_records(a.residents, residents, resident_capacity);
    write_records(a.pages, pages, page_capacity);
    write_records(a.pairs, pairs, pair_capacity);
    // A call with all three capacities zero only asks for sizes, and its result is the one set by
    // stand_in_atlas_set_sizing_result.
    const bool sizing = resident_capacity == 0 && page_capacity == 0 && pair_capacity == 0;
    // With grow_after_sizing set, each sizing call appends a copy of the last pair. A caller that
    // sizes its buffer from the pair count it just got then finds one more pair on the next query.
    if (sizing && a.grow_after_sizing && !a.pairs.empty()) a.pairs.push_back(a.pairs.back());
    return sizing ? a.sizing_result : 1;
}

std::int32_t stage_plan(std::uint64_t snapshot_token, const void* pages, std::uint32_t page_count,
                        const void* placements, std::uint32_t placement_count) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    Atlas& a = atlas();
    // A plan is only kept for the current snapshot; a later stage_plan replaces any plan staged
    // before it.
    if (!a.present || snapshot_token != a.token) return 0;
    a.staged = Staged{snapshot_token, copy_records<Page>(pages, page_count),
                      copy_records<Placement>(placements, placement_count)};
    return 1;
}

std::int32_t commit_plan(std::uint64_t snapshot_token) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    Atlas& a = atlas();
    // The staged plan, the call and the atlas must all name the same token. After a commit
    // advances the token, the plan that was committed cannot be committed again.
    if (!a.staged || a.staged->token != snapshot_token || snapshot_token != a.token) return 0;
    for (const Placement& p : a.staged->placements) {
        // A page_slot indexes the staged pages, not the atlas pages. A slot past the end returns 0
        // and leaves the staged plan and the token as they were.
        if (p.page_slot >= a.staged->pages.size()) return 0;
        // Every resident with the placement's handle is moved, so a handle listed twice moves both
        // records.
        for (Resident& r : a.residents) {
            if (r.handle != p.handle) continue;
            r.page_index = a.staged->pages[p.page_slot].page_index;
            r.x = p.x;
            r.y = p.y;
        }
    }
    a.staged.reset();
    ++a.token;
    ++a.commits;
    return 1;
}

void reset() {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    atlas() = Atlas();
}

}  // namespace stand_in_atlas

#define EXPORT extern "C" __attribute__((visibility("default")))

// Replaces the records and token wholesale. The generations, the sizing settings and the commit
// count are kept, and a staged plan is dropped, so it cannot be committed against records it was
// not staged for.
EXPORT void stand_in_atlas_set(uint64_t snapshot_token, uint32_t flags, uint64_t stage_peak_cap_bytes,
                               const void* residents, size_t resident_count, const void* pages, size_t page_count,
                               const void* pairs, size_t pair_count) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    Atlas& a = atlas();
    a.present = true;
    a.token = snapshot_token;
    a.flags = flags;
    a.stage_peak_cap_bytes = stage_peak_cap_bytes;
    a.residents = copy_records<Resident>(residents, resident_count);
    a.pages = copy_records<Page>(pages, page_count);
    a.pairs = copy_records<Pair>(pairs, pair_count);
    a.staged.reset();
}

EXPORT void stand_in_atlas_set_sizing_result(int32_t result) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    atlas().sizing_result = result;
}

EXPORT void stand_in_atlas_set_grow_after_sizing(int grow) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    atlas().grow_after_sizing = grow != 0;
}

// Returns the full resident count whatever the capacity, so a null out pointer asks only for the
// size.
EXPORT size_t stand_in_atlas_residents(void* out, size_t capacity) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    const auto& residents = atlas().residents;
    const size_t n = residents.size() < capacity ? residents.size() : capacity;
    if (out != nullptr && n != 0) std::memcpy(out, residents.data(), n * sizeof(Resident));
    return residents.size();
}

EXPORT uint64_t stand_in_atlas_token(void) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    return atlas().token;
}

EXPORT unsigned stand_in_atlas_commits(void) {
    std::lock_guard<std::mutex> lock(atlas_mutex());
    return atlas().commits;
}
