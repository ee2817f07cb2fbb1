// The game's generated bridge: binding every global to the guest storage
// registry and refilling the string literal table (velkor_aot_bind_runtime_globals).
#pragma once

#include "game/game_state_table.hpp"
#include "velkor/game.h"
