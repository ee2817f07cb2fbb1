// Asset loading: fonts, sprites and text runs into the game's tables.
#include "game/assets.hpp"

namespace velkor::game {

void load_fonts_and_assets() {}
void load_assets() {}
std::int32_t number_literal(std::int32_t) { return 0; }
std::int32_t title_letter_literal(std::int32_t) { return 0; }

}  // namespace velkor::game
