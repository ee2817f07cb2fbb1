// Guest print hooks and the output capture buffer: one writer sends guest
// output to standard output, or to the buffer while capture is on.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <charconv>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/common/fatal.hpp"
#include "runtime/guest_storage/text_handles.hpp"
#include "runtime/runtime_bridge/display_text.hpp"
#include "velkor/output_capture.h"
#include "velkor/output_capture.hpp"

namespace velkor {
namespace {

// The capture buffer: none while capture is off. A plain mutex, so a thread
// that failed while holding it never blocks later output.
struct OutputCapture {
    std::mutex mutex;
    std::optional<std::string> buffer;
};

OutputCapture& jit_output_capture() {
    static auto* capture = new OutputCapture();
    return *capture;
}

// Blocks SIGPIPE on this thread for its lifetime and swallows one raised
// meanwhile, so writing to a closed pipe returns instead of ending the process.
// A SIGPIPE that was already pending, or that the thread kept blocked itself,
// is left alone.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeHeld() {
        if (!was_pending_ && sigismember(&previous_, SIGPIPE) != 1) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec no_wait{0, 0};
                sigtimedwait(&pipe_, nullptr, &no_wait);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool was_pending_ = false;
};

void write_to_stdout(std::string_view text) {
    SigpipeHeld held;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
}

// The single writer of guest output; the capture mutex is held throughout, so
// one write never interleaves with another.
void write_jit_output(std::string_view text) {
    auto& capture = jit_output_capture();
    std::lock_guard lock(capture.mutex);
    if (capture.buffer) {
        capture.buffer->append(text);
    } else {
        write_to_stdout(text);
    }
}

}  // namespace

void set_jit_output_capture(bool enabled) {
    auto& capture = jit_output_capture();
    std::optional<std::string> dropped;
    {
        std::lock_guard lock(capture.mutex);
        dropped.swap(capture.buffer);  // freed after the lock is released
        if (enabled) capture.buffer.emplace();
    }
}

std::string drain_jit_output() {
    auto& capture = jit_output_capture();
    std::lock_guard lock(capture.mutex);
    if (!capture.buffer) return {};
    return std::exchange(*capture.buffer, std::string());
}

}  // namespace velkor

extern "C" {

void velkor_jit_print_i32(std::int32_t value) {
    char text[12];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    try {
        velkor::write_jit_output(std::string_view(text, static_cast<std::size_t>(end - text)));
    } catch (const std::bad_alloc&) {
        velkor::fatal("out of memory while capturing guest output");
    }
}

void velkor_jit_print_string(std::int32_t handle) {
    try {
        const auto bytes = velkor::jit_text_arg_bytes(handle);
        if (bytes) velkor::write_jit_output(velkor::lossy_utf8(*bytes));
    } catch (const std::bad_alloc&) {
        velkor::fatal("out of memory while printing guest output");
    }
}

}  // extern "C"
