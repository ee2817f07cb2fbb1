/* The game: binding of its globals, the replay snapshot, and the globals a
 * host reads and writes around each call (input record, command frame,
 * window requests). Every other global is exported as
 * velkor_state_scalar__<path> or velkor_state_array__<path>, each "." of the
 * dotted path written as "__". */
#ifndef VELKOR_GAME_H
#define VELKOR_GAME_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

/* Host input record: integer and float words, written before each tick. */
extern VELKOR_EXPORT int32_t host_i32[768];
extern VELKOR_EXPORT float host_f32[64];

/* Command frame written by each render. */
extern VELKOR_EXPORT int32_t gfx_cmd_i32[67888];
extern VELKOR_EXPORT float gfx_cmd_f32[146564];
extern VELKOR_EXPORT uint8_t gfx_cmd_u8[65536];

/* Window requests posted by the game: a sequence number raised with every
 * request, the kind of the latest one, and the requested size. */
extern VELKOR_EXPORT int32_t host_req_seq;
extern VELKOR_EXPORT int32_t host_req_flags;
extern VELKOR_EXPORT int32_t host_req_window_w_px;
extern VELKOR_EXPORT int32_t host_req_window_h_px;

/* Registers every global with the guest storage runtime and refills the
 * string literal table with the game's literals. Call between guest calls. */
VELKOR_EXPORT void velkor_aot_bind_runtime_globals(void);

/* Replay snapshot: a packed little-endian record of the game-owned state.
 * size returns its length; write and restore return it on success and its
 * negation when the buffer is null or of the wrong size (nothing touched). */
VELKOR_EXPORT int32_t velkor_replay_state_snapshot_size(void);
VELKOR_EXPORT int32_t velkor_replay_state_snapshot_write(uint8_t* destination, int32_t capacity);
VELKOR_EXPORT int32_t velkor_replay_state_snapshot_restore(const uint8_t* source, int32_t length);

/* Entry points, after binding: `main` once (start-up: state reset, window
 * request, assets, sound, stored settings), then per frame `tick` (input
 * record in, rules forward) and `render` (one command frame out). Each
 * returns 0. `main` is resolved by name (dlsym); it is not declared here, so
 * that this header can be included by a program with its own main. */
VELKOR_EXPORT int32_t tick(void);
VELKOR_EXPORT int32_t render(void);

VELKOR_EXTERN_C_END

#endif
