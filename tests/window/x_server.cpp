// The private X server and the X requests that drive its windows.
#include "window/x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

// Handed to posix_spawnp so that Xvfb gets this process's environment.
extern char** environ;

namespace x_test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the display number the server writes once it is ready; empty when
// it wrote none within the time given.
std::string read_display_number(int fd, std::chrono::milliseconds within) {
    // The server's number is read one byte at a time, up to its newline. Each poll waits only for
    // what is left of the deadline. Returns empty on a timeout, on end of file (when the server
    // exits without writing), or on a read error.
    std::string number;
    const auto deadline = Clock::now() + within;
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) != 1) return {};
        char c = 0;
        if (read(fd, &c, 1) != 1) return {};
        number += c;
    }
    // Drops the newline so only the number is left.
    number.pop_back();
    return number;
}

bool titled(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    // XFetchName reads the window's WM_NAME. A window without a name does not match, and whatever
    // libX11 returned is freed.
    const bool same = XFetchName(display, window, &name) != 0 && name != nullptr && title == name;
    if (name != nullptr) XFree(name);
    return same;
}

// Counts the trailing zero bits of a channel mask, so the masked pixel value can be moved down to
// 0 to 255. For example, 0xFF0000 gives 16. A zero mask gives 0.
int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

// Splits PATH at each colon and tests each entry for an executable Xvfb. The `<=` also visits the
// entry after the last colon. An unset PATH tests only "/Xvfb".
bool xvfb_installed() {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/Xvfb").c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

PrivateXServer::PrivateXServer(int width, int height) {
    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of Xvfb. The dup2 onto 3 below gives the
    // server a copy that survives exec.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        failure_ = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    // The server writes its display number on descriptor 3 when it is ready.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // With -displayfd, Xvfb picks a free display number and writes it on descriptor 3. -noreset
    // keeps the server from resetting when its last client disconnects.
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the write end here lets the read see end of file at once if Xvfb dies before
    // writing, instead of waiting the full 20 seconds.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        failure_ = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return;
    }
    // Set before the wait, so the destructor stops the server even when it never reports a
    // display.
    server_ = pid;
    const std::string number = read_display_number(pipe_fds[0], std::chrono::seconds(20));
    close(pipe_fds[0]);
    if (number.empty()) {
        failure_ = "Xvfb did not say which display it serves";
        return;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) failure_ = "cannot connect to Xvfb at " + name_;
}

// Closes the connection first, then stops the server and reaps it, retrying waitpid when a signal
// interrupts it, so no child is left behind.
PrivateXServer::~PrivateXServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        int status = 0;
        while (waitpid(server_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Polls every 20 ms among the root's direct children, and only mapped, viewable ones count. The
// do-while makes at least one pass even when `within` is zero.
unsigned long PrivateXServer::find_window(const std::string& title, std::chrono::milliseconds within) const {
    const auto deadline = Clock::now() + within;
    do {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && titled(display_, children[i], title)) {
                    found = children[i];
                }
            }
            if (children != nullptr) XFree(children);
        }
        if (found != 0) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return 0;
}

Geometry PrivateXServer::geometry(unsigned long window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    // The window's corner in root coordinates, which are the screen points that click and
    // press_key take.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

void PrivateXServer::click(int x, int y) const {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    // XSync sends the fake events and waits for the server to process them before returning.
    XSync(display_, False);
}

void PrivateXServer::press_key(int x, int y, unsigned long keysym) const {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    const KeyCode key = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XSync(display_, False);
}

void PrivateXServer::focus(unsigned long window) const {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

void PrivateXServer::key(unsigned long keysym, bool down) const {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
    XSync(display_, False);
}

bool PrivateXServer::resize(unsigned long window, int width, int height) const {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
    // The result is has_size's answer, after up to 5 s of polling.
    return has_size(window, width, height, std::chrono::seconds(5));
}

bool PrivateXServer::has_size(unsigned long window, int width, int height, std::chrono::milliseconds within) const {
    const auto deadline = Clock::now() + within;
    do {
        const Geometry now = geometry(window);
        if (now.width == width && now.height == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return false;
}

void PrivateXServer::request_close(unsigned long window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The WM_DELETE_WINDOW atom goes in the first data word and the timestamp in the second. The
    // event is sent to the window itself with no event mask, so it reaches the client that
    // selected no events for it.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

Picture PrivateXServer::picture(unsigned long window) const {
    const Geometry g = geometry(window);
    Picture picture;
    // Reads the whole window as a ZPixmap. A failed read leaves the picture at width 0.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return picture;
    picture.width = g.width;
    picture.height = g.height;
    picture.rgb.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height) * 3);
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const std::size_t at = picture.offset(x, y);
            for (int c = 0; c < 3; ++c) {
                // Each channel is masked and shifted down with its visual mask. On the 24-bit
                // screen the server starts with, each mask is 8 bits wide.
                picture.rgb[at + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>((pixel & masks[c]) >> shift_of(masks[c]));
            }
        }
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace x_test
