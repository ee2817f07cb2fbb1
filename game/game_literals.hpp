// The game's string literals as bound: (id, text) in ascending order of the id.
#pragma once

#include <cstdint>
#include <span>

namespace velkor::game_state {

struct BoundLiteral {
    std::int32_t id;
    const char* text;
};

// Every literal of the game, in the order of binding.
std::span<const BoundLiteral> game_literals();

}  // namespace velkor::game_state
