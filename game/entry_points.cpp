// The game's three exported entry points. Each forwards to a hidden function
// of the module, so nothing inside the module ever calls them by their
// exported names: a host's own `main` cannot interpose on the game's calls.
#include <cstdint>

#include "game/game_driver.hpp"
#include "velkor/export.h"
#include "velkor/game.h"

// The exported `main` is defined under an assembler name: a C++ function may
// not itself be called main outside the program's own entry point.
extern "C" VELKOR_EXPORT std::int32_t velkor_game_entry_main() __asm__("main");

extern "C" std::int32_t velkor_game_entry_main() { return velkor::game::game_init(); }

extern "C" std::int32_t tick() { return velkor::game::game_tick(); }

extern "C" std::int32_t render() { return velkor::game::game_render(); }
