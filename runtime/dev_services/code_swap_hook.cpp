// The code-swap hook: run as a guest call with external links suppressed, and
// refused by guest code through a per-thread rejection.
#include <utility>

#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/runtime_bridge/external_url.hpp"
#include "velkor/hot_reload.h"
#include "velkor/hot_reload.hpp"

namespace velkor {
namespace {

constexpr const char* kCodeSwapRejection = "hook requested rejection";
constexpr const char* kCodeSwapHookThrew = "code-swap hook ended with an exception";

// The rejection text is always the same, so a flag holds it.
thread_local bool code_swap_rejected = false;

// The hook of the running invoke_code_swap_hook on this thread. A hook that
// throws is stopped here, inside its guest call, so the execution window
// still closes normally.
thread_local void (*running_hook)() = nullptr;
thread_local bool running_hook_threw = false;

void run_hook() {
    try {
        running_hook();
    } catch (...) {
        running_hook_threw = true;
    }
}

}  // namespace

Result<void> invoke_code_swap_hook(void (*hook)()) {
    ExternalUrlSuppression suppress;
    code_swap_rejected = false;
    if (hook == nullptr) return Err(kNullGuestFunction);
    running_hook = hook;
    running_hook_threw = false;
    auto ran = invoke_noarg_void(&run_hook);
    running_hook = nullptr;
    if (!ran) return ran;
    if (running_hook_threw) return Err(kCodeSwapHookThrew);
    if (std::exchange(code_swap_rejected, false)) return Err(kCodeSwapRejection);
    return Ok();
}

}  // namespace velkor

extern "C" void velkor_jit_reject_code_swap(void) { velkor::code_swap_rejected = true; }
