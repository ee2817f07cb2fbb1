// Hot-render metadata a host may install: the images the running program
// draws, and the transitions between them when a consistent analysis comes
// with them. Every sprite load asks it for the sprite's atlas policy; the rest
// is host-side planning and copies.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkor/export.h"

namespace velkor {

struct HotRenderRuntimeImage {
    std::optional<std::uint64_t> count;
    std::string name;
    std::string path;  // either slash
    std::string group;
    std::string subgroup;
    std::uint64_t carried_value = 0;  // kept and copied, never read
    std::uint64_t number_b = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t number_a = 0;
    std::uint32_t number_c = 0;
    std::uint32_t number_d = 0;
    bool enabled = false;
    friend bool operator==(const HotRenderRuntimeImage&, const HotRenderRuntimeImage&) = default;
};

struct HotRenderRuntimeTransition {
    std::optional<std::uint64_t> duration;
    std::string from;
    std::string to;
    std::string kind;
    std::vector<std::string> extra_texts;  // carried, never read
    std::optional<std::string> extra_text;  // carried, never read
    friend bool operator==(const HotRenderRuntimeTransition&, const HotRenderRuntimeTransition&) = default;
};

struct HotRenderRuntimeTransitionAnalysis {
    std::string status;
    std::vector<std::string> notes;
    std::optional<std::uint32_t> count_check;
    std::optional<std::uint32_t> zero_check;
    std::uint64_t duration_limit = 0;
    std::uint32_t transition_count = 0;
    std::uint32_t transition_limit = 0;
    friend bool operator==(const HotRenderRuntimeTransitionAnalysis&,
                           const HotRenderRuntimeTransitionAnalysis&) = default;
};

// All zero means not eligible.
struct HotRenderAtlasPolicy {
    std::uint64_t group_hash = 0;
    std::uint64_t number_b = 0;
    std::uint32_t number_a = 0;
    std::uint32_t number_c = 0;
    std::uint32_t number_d = 0;
    std::uint8_t eligible = 0;
    friend bool operator==(const HotRenderAtlasPolicy&, const HotRenderAtlasPolicy&) = default;
};

struct HotRenderRealizedImage {
    HotRenderRuntimeImage image;
    std::uint32_t realized_width = 0;
    std::uint32_t realized_height = 0;
};

// (normalized path, width, height), ordered by path bytes, then width, height.
struct HotRenderPlannedSprite {
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend auto operator<=>(const HotRenderPlannedSprite&, const HotRenderPlannedSprite&) = default;
};

using HotRenderGroupPlan = std::map<std::string, std::vector<HotRenderPlannedSprite>>;

struct HotRenderLoadPlan {
    std::vector<std::pair<std::string, std::vector<HotRenderPlannedSprite>>> groups;  // in key order
    std::vector<HotRenderPlannedSprite> unplanned;
};

struct HotRenderRuntimeMetadata {
    std::vector<HotRenderRuntimeImage> images;
    std::vector<HotRenderRuntimeTransition> transitions;
    HotRenderRuntimeTransitionAnalysis analysis;
};

// Replaces the installed metadata whole. A version other than 4 installs the
// empty state; transitions that break a rule are dropped with the analysis.
VELKOR_EXPORT void replace_hot_render_metadata_v4(std::uint32_t version, std::span<const HotRenderRuntimeImage> images,
                                                  std::span<const HotRenderRuntimeTransition> transitions,
                                                  const HotRenderRuntimeTransitionAnalysis& analysis);
// Images only: no transitions, the empty analysis.
VELKOR_EXPORT void replace_hot_render_metadata(std::uint32_t version, std::span<const HotRenderRuntimeImage> images);

VELKOR_EXPORT HotRenderAtlasPolicy hot_render_atlas_policy(std::string_view path, std::uint32_t width,
                                                           std::uint32_t height);
VELKOR_EXPORT std::uint8_t hot_render_atlas_eligible(std::string_view path, std::uint32_t width, std::uint32_t height);

// Planning works on the images given, not on the installed state.
VELKOR_EXPORT HotRenderGroupPlan plan_hot_render_groups(std::span<const HotRenderRuntimeImage> images);
VELKOR_EXPORT HotRenderLoadPlan plan_realized_hot_render_loads(std::span<const HotRenderRealizedImage> images,
                                                               std::uint32_t max_width, std::uint32_t max_height,
                                                               std::uint32_t cap);

// Copies of the installed state, images ordered by path, width, height.
VELKOR_EXPORT HotRenderRuntimeMetadata snapshot_hot_render_runtime_metadata();
VELKOR_EXPORT std::vector<HotRenderRuntimeImage> snapshot_hot_render_metadata();

}  // namespace velkor
