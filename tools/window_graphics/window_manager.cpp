// Whether a window manager looks after a window (declared in
// window_state.hpp, which this file leaves out: Xlib's names, Window and None,
// would clash with the library's own).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace window_graphics {

bool window_manager_runs(SDL_Window* window);

// Whether a window manager looks after the window: on X, one that names
// itself on the root window as the desktop's conventions ask; on any other
// system, always. Xlib's functions are SDL's own copy, found by name.
bool window_manager_runs(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) return true;
    const auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(xlib, "XInternAtom"));
    const auto root = reinterpret_cast<::Window (*)(Display*)>(dlsym(xlib, "XDefaultRootWindow"));
    const auto property = reinterpret_cast<int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                                   unsigned long*, unsigned long*, unsigned char**)>(
        dlsym(xlib, "XGetWindowProperty"));
    const auto release = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFree"));
    bool runs = true;
    if (intern != nullptr && root != nullptr && property != nullptr && release != nullptr) {
        Display* display = info.info.x11.display;
        const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        runs = check != None &&
               property(display, root(display), check, 0, 1, False, AnyPropertyType, &type, &format, &items, &left,
                        &data) == Success &&
               items > 0;
        if (data != nullptr) release(data);
    }
    dlclose(xlib);
    return runs;
}

}  // namespace window_graphics
