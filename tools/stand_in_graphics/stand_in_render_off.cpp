// The stand-in without its renderer, for sanitizer builds: the system libraries
// the renderer links keep allocations for the life of the process, which
// LeakSanitizer reports once tests unload the library. Nothing is drawn or kept.
#include "stand_in_render.hpp"

#include "stand_in_graphics.h"
#include "library_sound.hpp"

#include <algorithm>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace stand_in_render {

void note_asset_root(const char*) {}
void note_sprite(int, const char*, int, int) {}
void note_font(int, const char*, int) {}
void note_sprite_released(int) {}
void note_font_released(int) {}
void note_audio_format(int, int) {}
Areas submit(const std::int32_t*, const float*, const std::uint8_t*) { return {}; }
void push_audio(const float*, int) {}
void capture_at(std::uint64_t, const float*, int) {}
bool measure_text(int, const char*, float*) { return false; }
void reset() {}

}  // namespace stand_in_render

EXPORT int stand_in_render_enable(int, int) { return 0; }
EXPORT void stand_in_render_draw(int) {}
EXPORT void stand_in_render_keep_items(int) {}
EXPORT size_t stand_in_kept_frames(void) { return 0; }
EXPORT size_t stand_in_kept_items(size_t, StandInDrawnItem*, size_t) { return 0; }
EXPORT unsigned stand_in_rendered_frames(void) { return 0; }
EXPORT size_t stand_in_render_cache_bytes(void) { return 0; }
EXPORT uint32_t stand_in_pixel(int, int) { return 0; }
EXPORT int stand_in_read_canvas(unsigned char*, int, int) { return 0; }
EXPORT int stand_in_write_png(const char*) { return 0; }
EXPORT int stand_in_audio_capture(int) { return 0; }
// Voices still follow the clock: only the recording is left out.
EXPORT void stand_in_audio_clock(long long ticks, int ticks_per_second) {
    if (ticks <= 0 || ticks_per_second <= 0) {
        library_sound::follow_clock(0);
        return;
    }
    const auto rate = static_cast<unsigned>(std::max(library_sound::mixer().rate(), 1));
    const auto frame = static_cast<unsigned __int128>(ticks) * rate / static_cast<unsigned>(ticks_per_second);
    library_sound::follow_clock(static_cast<std::uint64_t>(frame));
}
EXPORT size_t stand_in_audio_frames(void) { return 0; }
EXPORT int stand_in_write_wav(const char*) { return 0; }
EXPORT void stand_in_cancel_writes(void) {}
EXPORT int stand_in_write_failed_naming(void) { return 0; }
