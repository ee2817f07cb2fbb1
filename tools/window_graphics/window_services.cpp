// The window library's clipboard and external addresses, through SDL: the
// desktop's clipboard, and the desktop's way of opening a web address.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "library_state.hpp"
#include "window_state.hpp"

// Copies up to cap bytes of the clipboard's text; returns how many (0 for an
// empty clipboard or none).
EXPORT int velkor_clipboard_load_ascii(std::uint8_t* buffer, int cap) {
    if (buffer == nullptr || cap <= 0) return 0;
    const window_graphics::VideoInUse video;
    if (!video) return 0;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return 0;
    const int n = static_cast<int>(std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(cap)));
    std::memcpy(buffer, text, static_cast<std::size_t>(n));
    SDL_free(text);
    return n;
}

// 1 when the clipboard took the bytes.
EXPORT int velkor_clipboard_save_ascii(const std::uint8_t* bytes, int len) {
    if (bytes == nullptr || len < 0) return 0;
    const window_graphics::VideoInUse video;
    if (!video) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len));
    return SDL_SetClipboardText(text.c_str()) == 0 ? 1 : 0;
}

// 1 when the desktop took the address to open.
EXPORT int velkor_open_external_url(const std::uint8_t* bytes, int len) {
    if (bytes == nullptr || len <= 0) return 0;
    const std::string url(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len));
    return SDL_OpenURL(url.c_str()) == 0 ? 1 : 0;
}
