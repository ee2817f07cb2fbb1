// The debugger's controller: its lock, with the statement that a guest reported
// without the lock applied on every acquisition, and the debugger switch.
#include <atomic>

#include "velkor/debugger.h"
#include "velkor/debugger.hpp"

std::atomic<bool> JIT_DEBUG_ENABLED{false};

namespace velkor {

// A statement reported without the lock set the innermost frame's statement
// at that moment. Every change of the stack takes the lock, so applying it at
// the next acquisition, before anything else, puts it on the same frame.
void JitDebugController::apply_pending_statement() {
    const std::uint64_t pending = pending_statement_.exchange(0, std::memory_order_acquire);
    if (pending != 0 && !state_.frames.empty()) {
        state_.frames.back().statement = static_cast<std::int32_t>(static_cast<std::uint32_t>(pending));
    }
}

void JitDebugController::lock() {
    mutex_.lock();
    apply_pending_statement();
}

bool JitDebugController::try_lock() {
    if (!mutex_.try_lock()) return false;
    apply_pending_statement();
    return true;
}

// Whoever held the lock may have attached, detached, edited breakpoints or
// changed the run mode; the statement path follows before the lock goes.
void JitDebugController::unlock() {
    std::uint8_t path = kLocked;
    if (!state_.attached) {
        path = kDetached;
    } else if (state_.run_mode == JitDebugRunMode::Continue && state_.breakpoints.empty()) {
        path = kQuiet;
    }
    statement_path_.store(path, std::memory_order_release);
    mutex_.unlock();
}

// Never destroyed: a guest may still wait in it while the process exits.
JitDebugController& jit_debug_controller() {
    static auto* JIT_DEBUG_CONTROLLER = new JitDebugController();
    return *JIT_DEBUG_CONTROLLER;
}

}  // namespace velkor
