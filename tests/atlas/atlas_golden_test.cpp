// Plans pinned byte for byte: a committed set of inputs (named ones and seeded
// families) with the planner's complete outcome for each, including the
// clusters as packed, the chosen pages' scores and the attempt counter. The
// pinned text was produced by the planner before its placement attempts were
// reworked; any change to a plan, a tie-break or the attempt count shows here.
//
// To write the text anew (only for a deliberate change of the rules), set
// VELKOR_ATLAS_GOLDEN_OUT to a file name and copy that file over the pinned one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/atlas/atlas_placement.hpp"
#include "tests/atlas/atlas_inputs.hpp"

namespace velkor {
namespace {

struct Fnv {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    void add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (v >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    }
    void add(const AtlasCompatibilityKey& k) {
        add(k.group.value_or(~0ull));
        for (const auto& p : {k.property_1, k.property_2, k.property_3, k.property_4}) add(p.value_or(~0u));
    }
};

// A fingerprint of the whole input, so a changed generator cannot pass as a
// changed plan.
std::uint64_t fingerprint(const AtlasPlanInput& in) {
    Fnv f;
    for (const auto& s : in.sprites) {
        f.add(s.key);
        f.add(s.handle), f.add(s.width), f.add(s.height), f.add(static_cast<std::uint32_t>(s.padding));
    }
    for (const auto& p : in.pages) {
        f.add(p.key);
        f.add(p.allocation_bytes), f.add(p.page_index), f.add(p.width), f.add(p.height), f.add(p.usable_x);
        f.add(p.usable_y);
    }
    for (const auto& b : in.baselines) {
        f.add(b.handle), f.add(b.page_index), f.add(b.x), f.add(b.y), f.add(b.width), f.add(b.height);
        f.add(static_cast<std::uint32_t>(b.padding));
    }
    for (const auto& p : in.pairs) f.add(p.from), f.add(p.to), f.add(p.weight);
    for (const std::uint64_t v : {in.snapshot_token, in.expected_snapshot_token, in.current_resident_bytes,
                                  in.resident_byte_budget, in.stage_peak_cap_bytes}) {
        f.add(v);
    }
    return f.hash;
}

void write_metrics(std::ostream& o, const char* name, const std::optional<AtlasPlanMetrics>& m) {
    o << name;
    if (!m) {
        o << " -\n";
        return;
    }
    for (const std::uint64_t v : {m->pages_before, m->pages_after, m->moved_sprites, m->split_weight_before,
                                  m->split_weight_after, m->split_weight_reduction, m->page_bytes,
                                  m->resident_bytes_after, m->stage_peak_bytes}) {
        o << ' ' << v;
    }
    o << '\n';
}

std::string describe(const std::string& name, const AtlasPlanInput& in) {
    atlas_detail::PlanTrace trace;
    const AtlasPlanOutcome out = atlas_detail::plan_atlas_affinity_traced(in, trace);
    std::ostringstream o;
    o << "case " << name << '\n';
    o << "input " << std::hex << fingerprint(in) << std::dec << " sprites " << in.sprites.size() << " pages "
      << in.pages.size() << " pairs " << in.pairs.size() << '\n';
    o << "rejection " << unsigned{out.rejection} << " attempts " << trace.attempts << " clustering "
      << trace.clustering_attempts << '\n';
    write_metrics(o, "before", out.metrics_before);
    write_metrics(o, "after", out.metrics_after);
    for (const auto& c : trace.clusters) {
        o << "cluster " << c.page_index << ' ' << c.affinity << ' ' << c.baseline_hits << ' ' << c.waste << ':';
        for (const std::uint64_t m : c.members) o << ' ' << m;
        o << '\n';
    }
    if (out.plan) {
        for (const auto& p : out.plan->placements) {
            o << "place " << p.handle << ' ' << p.page_index << ' ' << p.x << ' ' << p.y << ' ' << p.width << ' '
              << p.height << ' ' << p.slot_x << ' ' << p.slot_y << ' ' << p.padded_width << ' ' << p.padded_height
              << '\n';
        }
        for (const auto& p : out.plan->pages) {
            o << "page " << p.page_index << ' ' << *p.key.group << ' ' << p.allocation_bytes << ' ' << p.sprite_count
              << ' ' << p.width << ' ' << p.height << ' ' << p.usable_x << ' ' << p.usable_y << '\n';
        }
        write_metrics(o, "plan", out.plan->metrics);
    }
    return o.str();
}

struct Case {
    std::string name;
    std::function<AtlasPlanInput()> make;
};

std::vector<Case> cases() {
    using namespace atlas_inputs;
    std::vector<Case> list{
        {"typical", typical},
        {"largest", largest},
        {"budget_exhausting", budget_exhausting},
        {"near_budget", near_budget},
        {"bridge_slowest", bridge_slowest},
        {"bridge_slowest_accepted", bridge_slowest_accepted},
        {"bridge_varied_widths", bridge_varied_widths},
        {"bridge_varied_sizes", bridge_varied_sizes},
    };
    for (const auto& [scale, count] : {std::pair{0, 150}, std::pair{1, 40}, std::pair{2, 16}}) {
        for (std::uint64_t seed = 0; seed < static_cast<std::uint64_t>(count); ++seed) {
            list.push_back({"generated_" + std::to_string(scale) + "_" + std::to_string(seed),
                            [scale = scale, seed] { return generated(seed, scale); }});
        }
    }
    return list;
}

std::string pinned_path() { return std::string(VELKOR_TEST_SOURCE_DIR) + "/atlas/atlas_plan_golden.txt"; }

TEST(AtlasPlannerGolden, PlansMatchThePinnedText) {
    std::string produced;
    for (const Case& c : cases()) produced += describe(c.name, c.make());
    if (const char* out = std::getenv("VELKOR_ATLAS_GOLDEN_OUT")) std::ofstream(out) << produced;

    std::ifstream file(pinned_path());
    ASSERT_TRUE(file) << pinned_path();
    std::stringstream pinned;
    pinned << file.rdbuf();
    if (pinned.str() == produced) return;

    // Point at the first line that differs, with its case.
    std::istringstream want(pinned.str()), got(produced);
    std::string a, b, current;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(want, a));
        const bool more_b = static_cast<bool>(std::getline(got, b));
        if (more_b && b.rfind("case ", 0) == 0) current = b;
        if (!more_a && !more_b) break;
        if (a != b || more_a != more_b) {
            FAIL() << current << ", line " << line << ":\n  pinned:   " << a << "\n  produced: " << b;
        }
    }
    FAIL() << "pinned text differs";
}

}  // namespace
}  // namespace velkor
