/* Guest graphics calls: fonts, text runs, sprites, picture dumps, reload
 * polling and asset tasks, answered by evidence mode, the calling thread's
 * embedded graphics host or the graphics runtime library. A text argument is a
 * string handle: a string literal id or the id of a utf8 buffer. */
#ifndef VELKOR_GRAPHICS_H
#define VELKOR_GRAPHICS_H

#include <stddef.h>
#include <stdint.h>

#include "velkor/export.h"

/* The callbacks a host installs per thread. Texts come as bytes and a length,
 * not NUL-terminated, valid only during the call. A table is installed when
 * load_sprite is set; all eleven must then be set. */
typedef struct EmbeddedGraphicsHost {
    int32_t (*load_sprite)(const uint8_t* path, size_t len, int32_t width, int32_t height);
    void (*release_sprite)(int32_t handle);
    int32_t (*load_font)(const uint8_t* path, size_t len, int32_t size);
    int32_t (*font_status)(int32_t font);
    void (*release_font)(int32_t font);
    float (*measure_text)(int32_t font, const uint8_t* text, size_t len);
    int32_t (*cache_text)(int32_t font, const uint8_t* text, size_t len);
    int32_t (*replace_text)(int32_t old_handle, int32_t font, const uint8_t* text, size_t len);
    float (*measure_text_cached)(int32_t text_handle);
    float (*measure_text_cached_height)(int32_t text_handle);
    int32_t (*poll_reload)(int32_t handle);
} EmbeddedGraphicsHost;

VELKOR_EXTERN_C_BEGIN

VELKOR_EXPORT int32_t velkor_jit_gfx_load_sprite(int32_t path, int32_t width, int32_t height);
VELKOR_EXPORT void velkor_jit_gfx_release_sprite(int32_t handle);
VELKOR_EXPORT int32_t velkor_jit_load_font(int32_t path, int32_t size);
/* Without any provider: 4 for a positive font, else 0. */
VELKOR_EXPORT int32_t velkor_jit_font_status(int32_t font);
VELKOR_EXPORT void velkor_jit_gfx_release_font(int32_t font);
VELKOR_EXPORT float velkor_jit_measure_text(int32_t font, int32_t text);
VELKOR_EXPORT int32_t velkor_jit_gfx_cache_text(int32_t font, int32_t text);
VELKOR_EXPORT float velkor_jit_gfx_measure_text_cached(int32_t text_handle);
VELKOR_EXPORT float velkor_jit_gfx_measure_text_cached_height(int32_t text_handle);
VELKOR_EXPORT int32_t velkor_jit_gfx_poll_reload(int32_t handle);
VELKOR_EXPORT int32_t velkor_jit_gfx_dump_bmp(int32_t path);
VELKOR_EXPORT int32_t velkor_jit_gfx_dump_png(int32_t path);

/* Second names of five of the calls above. */
VELKOR_EXPORT void velkor_gfx_release_font(int32_t font);
VELKOR_EXPORT int32_t velkor_gfx_cache_text(int32_t font, int32_t text);
VELKOR_EXPORT float velkor_gfx_measure_text_cached(int32_t text_handle);
VELKOR_EXPORT float velkor_gfx_measure_text_cached_height(int32_t text_handle);
VELKOR_EXPORT int32_t velkor_gfx_poll_reload(int32_t handle);

/* Asset tasks: the graphics runtime library only. */
VELKOR_EXPORT int32_t velkor_jit_asset_request_sprite(int32_t path, int32_t width, int32_t height);
VELKOR_EXPORT int32_t velkor_jit_asset_request_audio(int32_t path);
VELKOR_EXPORT int32_t velkor_jit_asset_task_poll(int32_t task);
VELKOR_EXPORT int32_t velkor_jit_asset_task_take_handle(int32_t task);
VELKOR_EXPORT void velkor_jit_asset_task_cancel(int32_t task);

/* Record writers: load an asset and store its handle and size into row
 * `index` of a struct-of-arrays table (index >= 0, below count) or into the
 * dotted scalars of a record (index < 0). 1 when stored, else 0. */
VELKOR_EXPORT int32_t velkor_jit_sprite_load_from(int32_t table, int32_t index, int32_t count, int32_t path,
                                                  int32_t width, int32_t height);
VELKOR_EXPORT int32_t velkor_jit_text_run_load_from(int32_t table, int32_t index, int32_t count, int32_t font,
                                                    int32_t text);
VELKOR_EXPORT int32_t velkor_jit_text_run_replace_from(int32_t table, int32_t index, int32_t count, int32_t font,
                                                       int32_t text);

VELKOR_EXTERN_C_END

#endif
