/* The window library's own interface, beside the runtime library's standard
 * entries: what a host or a test may want of the window that those entries
 * do not carry. Everything a host needs to play goes through the standard
 * entries (the close request, for one, is word 9 of the input record).
 *
 * The library is built from the stand-in's sources (tools/stand_in_graphics)
 * with its own window, input, sound, clipboard and address entries; it
 * records no calls and exports only the runtime library's velkor_* entries
 * and these. */
#ifndef WINDOW_GRAPHICS_H
#define WINDOW_GRAPHICS_H

#ifdef __cplusplus
extern "C" {
#endif

/* SDL's id of the window, for events addressed to it; 0 without a window. */
unsigned window_graphics_window_id(void);

/* Puts the window in full screen (on non-zero) or back in its place, as F11
 * does; called before the window exists, the window opens so. 1 when the
 * window is (or will open) as asked, else 0. */
int window_graphics_set_fullscreen(int on);

/* The window's size in drawable pixels (larger than its size in window units
 * on a high-DPI screen); 1 with a window, else 0 and both 0. Either pointer
 * may be NULL. */
int window_graphics_drawable_size(int* width, int* height);

/* What the window shows, read back as it is from the window's pixels (the
 * last frame drawn, fitted into the window with its bars, where the library
 * has put it), as RGBA bytes, rows width * 4 bytes apart. The size must be
 * the drawable size. 1 on success, else 0. */
int window_graphics_read_pixels(unsigned char* rgba, int width, int height);

/* For a host's stop signal handler (async-signal-safe): no asset is loaded
 * any more, so that a stop while the game loads its assets ends the host soon.
 * A host that names the asset root again loads again. */
void window_graphics_stop_loading(void);

#ifdef __cplusplus
}
#endif

#endif
