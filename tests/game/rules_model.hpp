// The match rules' generator written out independently of the game, and a
// recorder of the sound events posted over a run of ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "game/game_record.hpp"

namespace velkor::game::testing {

// 32-bit wrap, truncating remainder, absolute value.
struct ModelRng {
    std::int64_t state;
    std::int32_t next(std::int32_t bound) {
        std::int64_t s = static_cast<std::int32_t>(static_cast<std::uint32_t>(state * 25173 + 13849));
        s = s % 65536;
        state = s < 0 ? -s : s;
        return bound > 1 ? static_cast<std::int32_t>(state % bound) : 0;
    }
};

// (tick, event) for every post during ticks first..last, one step per tick.
inline std::vector<std::pair<int, std::int32_t>> events_posted(int first, int last, const std::function<void()>& step) {
    std::vector<std::pair<int, std::int32_t>> posted;
    std::int32_t revision = g::audio_event_revision;
    for (int t = first; t <= last; ++t) {
        step();
        if (g::audio_event_revision != revision) {
            posted.emplace_back(t, g::audio_event);
            revision = g::audio_event_revision;
        }
    }
    return posted;
}

}  // namespace velkor::game::testing
