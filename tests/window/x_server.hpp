// A private X server for one test: Xvfb on a display number it picks itself,
// so that tests running at once never click into each other's windows, and
// the windows on it driven as a person drives them, with real X input: the
// pointer moved and its button pressed and released and keys typed through
// XTest, a window focused or resized, the window manager's close request
// sent, and a picture taken of what a window shows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace x_test {

// An RGB picture, rows of width * 3 bytes.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    }
};

// A window's place on the screen and its size.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Whether Xvfb is on the PATH, for the tests to skip without it.
bool xvfb_installed();

class PrivateXServer {
public:
    // Starts the server with one screen of the given size; failure() says
    // why when it did not start.
    PrivateXServer(int width, int height);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& failure() const { return failure_; }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

    // The top-level window with this title once it is mapped; 0 when none
    // is within the time given.
    unsigned long find_window(const std::string& title, std::chrono::milliseconds within) const;
    Geometry geometry(unsigned long window) const;
    // Moves the pointer to the point of the screen, then presses and
    // releases the first button at once: both reach the window between two
    // of its frames.
    void click(int x, int y) const;
    // Moves the pointer to the point of the screen, then presses and
    // releases the key of the keysym (XK_F11): without a window manager the
    // window under the pointer has the keyboard.
    void press_key(int x, int y, unsigned long keysym) const;
    // Gives the window the keyboard focus, as a window manager does when it
    // is clicked.
    void focus(unsigned long window) const;
    // Presses or releases the key that types this X key symbol (XK_a,
    // XK_Left) on the server's keyboard.
    void key(unsigned long keysym, bool down) const;
    // Gives the window this size; true once it has it.
    bool resize(unsigned long window, int width, int height) const;
    // True once the window has this size, within the time given.
    bool has_size(unsigned long window, int width, int height, std::chrono::milliseconds within) const;
    // Asks the window to close as a window manager does: the
    // WM_DELETE_WINDOW message of the WM_PROTOCOLS client message.
    void request_close(unsigned long window) const;
    // What the window shows.
    Picture picture(unsigned long window) const;

private:
    pid_t server_ = 0;
    Display* display_ = nullptr;
    std::string name_;
    std::string failure_;
};

}  // namespace x_test
