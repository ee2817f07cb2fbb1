// The window library's clipboard and external addresses: the desktop's
// clipboard through SDL, and a web address handed to the desktop's opener,
// xdg-open, whose failure is said in a line naming the address.
#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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

namespace {

// How long the caller waits for the opener: a desktop's opener hands the
// address on and ends at once, one that runs a browser itself may not.
constexpr auto kOpenerWait = std::chrono::seconds(1);

// True for an opener that ended well; a line naming the address otherwise.
bool opened(const std::string& url, int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                              : std::string("was stopped by ") + strsignal(WTERMSIG(status));
    window_graphics::say(("cannot open the web address " + url).c_str(), ("xdg-open " + how).c_str());
    return false;
}

}  // namespace

// 1 when xdg-open took the address: it ended well, or still runs after a
// second (it is then waited for on a thread of its own, which names the
// address if it fails). 0 after a line naming the address when there is no
// xdg-open on PATH or it failed. Its own output is left out: the line says
// what a player needs.
EXPORT int velkor_open_external_url(const std::uint8_t* bytes, int len) {
    if (bytes == nullptr || len <= 0) return 0;
    std::string url(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len));
    if (url.find('\0') != std::string::npos) return 0;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
    char opener[] = "xdg-open";
    char* argv[] = {opener, url.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, opener, &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0) {
        window_graphics::say(("cannot open the web address " + url).c_str(),
                             failed == ENOENT ? "no xdg-open on PATH to open it with" : std::strerror(failed));
        return 0;
    }
    const auto until = std::chrono::steady_clock::now() + kOpenerWait;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return opened(url, status) ? 1 : 0;
        if (ended < 0 && errno != EINTR) return 1;  // reaped elsewhere: it ran
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::thread([pid, url] {
        int later = 0;
        while (waitpid(pid, &later, 0) < 0) {
            if (errno != EINTR) return;
        }
        opened(url, later);
    }).detach();
    return 1;
}
