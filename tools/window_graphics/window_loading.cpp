// The window library's own stop of asset loading (window_graphics.h).
#include "asset_file.hpp"
#include "library_state.hpp"
#include "window_graphics.h"

EXPORT void window_graphics_stop_loading(void) { stand_in_render::stop_asset_loads(); }
