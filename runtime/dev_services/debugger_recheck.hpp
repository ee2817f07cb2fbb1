// How often a debugger wait looks at its condition again without a wake-up.
// disable_jit_debugger wakes every waiter; a host may also detach by clearing
// `attached` through the controller, which wakes nobody, so a stopped guest
// and a waiting host notice that within one period instead of never.
#pragma once

#include <chrono>

namespace velkor {

inline constexpr std::chrono::milliseconds kJitDebugRecheck{50};

}  // namespace velkor
