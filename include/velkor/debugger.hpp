// Host side of the statement debugger: the controller that guest hooks
// (velkor/debugger.h) and host threads share, and the operations on it.
//
// A host attaches and edits breakpoints by locking the controller and changing
// its state directly:
//
//     std::unique_lock lock(velkor::jit_debug_controller());
//     velkor::jit_debug_controller().state().attached = true;
//     velkor::jit_debug_controller().state().breakpoints.insert({7, 3});
//
// disable_jit_debugger detaches and releases a stopped guest at once; a host
// that detaches by clearing `attached` itself releases it within 50 ms.
//
// The frame stack and the stop are process-wide, not per thread: guest threads
// that report at once interleave their frames in one stack.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "velkor/debugger.h"
#include "velkor/export.h"
#include "velkor/result.hpp"

namespace velkor {

// What the next statements do when no breakpoint matches.
enum class JitDebugRunMode : std::uint8_t {
    Continue = 0,  // run to a breakpoint
    StepInto = 1,  // stop at the next statement anywhere
    StepOver = 2,  // stop at the next statement in the resumed frame or an outer one
    StepOut = 3,   // stop at the next statement of an outer frame
};

enum class JitDebugValueTag : std::uint8_t { I64 = 0, F64 = 1 };

// A published variable: the tag says which member holds it; kind is the
// compiled code's own code, passed through for the host to interpret.
struct JitDebugValue {
    JitDebugValueTag tag = JitDebugValueTag::I64;
    std::uint32_t kind = 0;
    union {
        std::int64_t i64 = 0;
        double f64;
    };
};

struct JitDebugFrame {
    std::map<std::uint32_t, JitDebugValue> values;  // by slot
    std::int32_t function = 0;
    std::int32_t statement = 0;  // last reported in this frame, 0 before the first
};

struct JitDebugStop {
    std::vector<JitDebugFrame> frames;  // the stack at the stop, innermost last
    std::uint64_t sequence = 0;         // stop count after this stop was counted
    std::int32_t function = 0;
    std::int32_t statement = 0;
};

struct JitDebugBreakpoint {
    std::int32_t function;
    std::int32_t statement;
    friend bool operator==(const JitDebugBreakpoint&, const JitDebugBreakpoint&) = default;
};

struct JitDebugBreakpointHash {
    std::size_t operator()(const JitDebugBreakpoint& b) const noexcept {
        const std::uint64_t x = (std::uint64_t{static_cast<std::uint32_t>(b.function)} << 32) |
                                static_cast<std::uint32_t>(b.statement);
        return std::hash<std::uint64_t>{}(x * 0x9e3779b97f4a7c15ull);
    }
};

struct JitDebugState {
    JitDebugRunMode run_mode = JitDebugRunMode::Continue;
    std::optional<std::size_t> depth_mark;  // stack depth at the last resume
    std::vector<JitDebugFrame> frames;      // innermost last
    std::optional<JitDebugStop> stop;       // the stop a guest waits in
    std::unordered_set<JitDebugBreakpoint, JitDebugBreakpointHash> breakpoints;
    std::uint64_t stop_count = 0;  // saturates
    bool attached = false;         // frame and statement hooks act only while true
};

// The state behind its mutex, and one condition variable used both ways: a
// stopping guest wakes waiting hosts, resume and disable wake the stopped
// guest. Every wake-up is a wake-all and each waiter re-checks its condition.
//
// The controller is itself the lock (std::unique_lock lock(controller)), so
// that a statement in Continue mode with no breakpoints can skip it: such a
// statement only notes its id, and every acquisition first applies the id
// noted last to the innermost frame. Every change of the stack takes the lock,
// so the id lands on the frame that was innermost when it was noted.
// Releasing the lock records whether the next statements may skip it.
class VELKOR_EXPORT JitDebugController {
public:
    JitDebugController() = default;
    JitDebugController(const JitDebugController&) = delete;
    JitDebugController& operator=(const JitDebugController&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    // Only with the lock held.
    JitDebugState& state() { return state_; }
    std::condition_variable_any& condition() { return condition_; }

private:
    static constexpr std::uint8_t kDetached = 0;  // statements do nothing
    static constexpr std::uint8_t kQuiet = 1;     // attached, Continue, no breakpoints
    static constexpr std::uint8_t kLocked = 2;    // statements take the lock
    static constexpr std::uint64_t kPendingFlag = std::uint64_t{1} << 32;

    void apply_pending_statement();

    // The lock-free part of the statement hook: true when the statement was
    // handled without the lock (detached, or nothing can stop there).
    bool statement_without_lock(std::int32_t statement) {
        switch (statement_path_.load(std::memory_order_acquire)) {
            case kDetached:
                return true;
            case kQuiet:
                pending_statement_.store(kPendingFlag | static_cast<std::uint32_t>(statement),
                                         std::memory_order_release);
                return true;
            default:
                return false;
        }
    }
    friend void ::velkor_jit_debug_statement(std::int32_t function, std::int32_t statement);

    std::mutex mutex_;
    JitDebugState state_;
    std::condition_variable_any condition_;
    std::atomic<std::uint8_t> statement_path_{kDetached};
    std::atomic<std::uint64_t> pending_statement_{0};  // flag | statement, 0 when none
};

// The process-wide controller, created on first use.
VELKOR_EXPORT JitDebugController& jit_debug_controller();

// Makes the guest stop at its next statement. Fails with "JIT debugger is not
// enabled" when no host is attached.
VELKOR_EXPORT Result<void> pause_jit_debugger();

// Drops the stop, sets the run mode and marks the current stack depth for
// StepOver and StepOut. Fails with "JIT debugger is not enabled" when no host
// is attached.
VELKOR_EXPORT Result<void> resume_jit_debugger(JitDebugRunMode mode);

// Clears JIT_DEBUG_ENABLED, detaches, empties the stack, drops the stop and
// releases a stopped guest. Breakpoints and the stop count stay.
VELKOR_EXPORT void disable_jit_debugger();

// A copy of the stop a guest waits in, if any.
VELKOR_EXPORT std::optional<JitDebugStop> jit_debug_stop();

// Waits for a stop whose sequence is greater than `after`, until the timeout
// passes or no host is attached. A timeout too large for the monotonic clock
// waits without a deadline.
VELKOR_EXPORT std::optional<JitDebugStop> wait_for_jit_debug_stop(std::uint64_t after,
                                                                  std::chrono::nanoseconds timeout);

}  // namespace velkor
