/* The stand-in graphics library's own interface, for tests and the demo host.
 *
 * Every call that reaches one of the library's runtime entry points is kept as
 * one line, "name(arg, arg, ...)": integers in decimal, floats with %g, texts in
 * double quotes as given, byte buffers as their length. Handles count up from 1
 * per kind (sprites, fonts, text handles, tasks, sounds). */
#ifndef STAND_IN_GRAPHICS_H
#define STAND_IN_GRAPHICS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Recorded calls, oldest first. The text of stand_in_call lives until the next
 * stand_in_reset. */
size_t stand_in_call_count(void);
const char* stand_in_call(size_t index);

/* Forgets calls, handles, results and identity overrides. */
void stand_in_reset(void);

/* Makes the named entry point return value from now on (integer and float
 * entries alike), in place of its usual result. */
void stand_in_set_result(const char* symbol, double value);

/* How many polls an asset task answers "loading" (1) before "ready" (3); 1
 * until set. Applies to tasks already requested too. */
void stand_in_set_task_loading_polls(int polls);

/* Replaces what the identity symbols return; NULL makes them return NULL. */
void stand_in_set_release_id(const char* text);
void stand_in_set_build_fingerprint(const char* text);

/* The native atlas (its records in the library's layouts: resident 88 bytes,
 * page 56, pair 16). Until it is set, the atlas query answers 0. A committed
 * plan moves the residents and raises the token by 1. */
void stand_in_atlas_set(uint64_t snapshot_token, uint32_t flags, uint64_t stage_peak_cap_bytes,
                        const void* residents, size_t resident_count, const void* pages, size_t page_count,
                        const void* pairs, size_t pair_count);
/* The result of a query with all capacities 0 (usually 1). */
void stand_in_atlas_set_sizing_result(int32_t result);
/* When non-zero, each sizing query adds one pair, so the next query differs. */
void stand_in_atlas_set_grow_after_sizing(int grow);
/* Copies up to capacity residents; returns how many there are. */
size_t stand_in_atlas_residents(void* out, size_t capacity);
uint64_t stand_in_atlas_token(void);
unsigned stand_in_atlas_commits(void);

/* Software rendering of submitted frames. Enabling makes a canvas of the
 * given size (1 on success; 0 and no canvas for a size out of 1..16384); every
 * later submission draws into it: the clear colour when set, then rectangles,
 * text runs (FreeType, the text's top left at the run's position) and sprite
 * batches (SVG pictures rasterised by librsvg at their loaded size) in
 * command order. Relative asset paths follow velkor_set_asset_root. While a
 * canvas exists, text is measured as it is drawn (the font's advances)
 * instead of at half the font size per byte. */
int stand_in_render_enable(int width, int height);
/* With 0, later submissions are not drawn (the canvas keeps the last frame
 * drawn) until it is called with 1; a host that keeps only some frames draws
 * just those. Drawing is on until set. */
void stand_in_render_draw(int draw);
/* Frames drawn so far. */
unsigned stand_in_rendered_frames(void);
/* Bytes the renderer keeps of glyphs and pictures between frames: the glyphs
 * and tinted pictures up to their bounds, the rasterised pictures of the
 * sprites not released. */
size_t stand_in_render_cache_bytes(void);
/* The canvas pixel as 0xRRGGBBAA; 0 outside the canvas. */
uint32_t stand_in_pixel(int x, int y);
/* Copies the whole canvas as RGBA bytes, rows width * 4 bytes apart; 1 when
 * the canvas is width by height, else 0 and nothing is copied. */
int stand_in_read_canvas(unsigned char* rgba, int width, int height);
/* Writes the canvas as an RGBA PNG; 1 on success, else 0 with errno set.
 * This and stand_in_write_wav leave the file complete or not at all: they
 * write an unnamed file in the path's folder, flush it to disk, name it
 * "<path>.<16 hex digits>.part" and rename it over the path, so a process
 * killed while writing leaves nothing (killed between naming and renaming, it
 * leaves the complete file under that name). A folder whose unnamed files
 * cannot be named (a file system without them, or links through /proc
 * refused) gets that named file from the start, which a killed process may
 * leave; each folder is tried once. On failure the temporary file is removed
 * and an earlier file at the path stays as it was.
 *
 * Test seams: with STAND_IN_FULL_DISK="<file name>:<n>" in the environment,
 * the nth of these writes (from 1) to a file of that name meets a full disk:
 * half of its first block is written, then it fails with ENOSPC. Writes are
 * counted per path, so a run into a fresh folder counts from 1. With
 * STAND_IN_STALLED_DISK="<file name>", a write of a file of that name stalls
 * after its first block until it is cancelled (stand_in_cancel_writes, 30 s
 * at most), and standard error says "stand-in: writing <path> stalled". */
int stand_in_write_png(const char* path);

/* What a drawn frame showed, for tests. While keeping is on, every frame drawn
 * keeps its rectangles and text runs in command order: a rectangle its box as
 * given, a text run its text and the box that its glyph bitmaps cover on the
 * canvas (left >= right when it put no glyph down). */
typedef struct StandInDrawnItem {
    int kind; /* GFX_CMD_KIND_RECT or GFX_CMD_KIND_TEXT_RUN */
    float left, top, right, bottom;
    float red, green, blue, alpha;
    const char* text; /* a text run's text, else NULL; valid until the next frame is drawn */
} StandInDrawnItem;
void stand_in_render_keep_items(int keep);
size_t stand_in_kept_frames(void);
/* Copies up to capacity items of kept frame `frame` (0 the first kept);
 * returns how many it has. */
size_t stand_in_kept_items(size_t frame, StandInDrawnItem* items, size_t capacity);

/* Sound capture on the host's clock. While capture is enabled, each pushed
 * sound is kept with the time the clock shows, and the recording is silence
 * from 0 to the clock's time with every sound mixed in where it started:
 * overlapping sounds add up, clamped to the sample range; a sound still going
 * at the clock's time is cut there. The WAV is 16-bit PCM at the format the
 * sound device was opened with, at most 4 GB (6.2 hours of 48 kHz stereo):
 * a longer clock is cut there. Memory: the pushed samples, not the silence.
 * Returns 1 when the library records sound (and so writes WAVs), else 0. */
int stand_in_audio_capture(int enabled);
/* The clock: ticks at ticks_per_second since the session began. */
void stand_in_audio_clock(long long ticks, int ticks_per_second);
/* The recording's length in sound frames. */
size_t stand_in_audio_frames(void);
/* Sound files play as voices on the same clock: a voice starts at the time
 * the clock shows when it is played, and as the clock moves on, what it
 * sounded is kept like a pushed sound; it has finished (velkor_audio_voice_is_playing
 * gives 0) once the clock has passed its last sample. Until a host sets the
 * clock, a voice has finished as soon as it is played. A poll of a sound's
 * asset task waits for its decoding, so a session does not depend on how fast
 * the machine decodes. */
/* Voices played since the last reset, and the bytes of the decoded sounds
 * held. */
size_t stand_in_voices_started(void);
size_t stand_in_sound_bytes(void);
/* Writes the recording as a WAV; 1 on success, else 0 with errno set. */
int stand_in_write_wav(const char* path);
/* After a PNG or WAV write of this thread failed: 1 when it failed in naming
 * the complete file (errno told why), else 0. */
int stand_in_write_failed_naming(void);

/* Cuts short the PNG and WAV writes in progress, in any thread: they fail
 * with ECANCELED and leave nothing behind. Writes begun later are not
 * affected. Async-signal-safe: a host stopped by a signal calls it from its
 * handler. */
void stand_in_cancel_writes(void);

#ifdef __cplusplus
}
#endif

#endif
