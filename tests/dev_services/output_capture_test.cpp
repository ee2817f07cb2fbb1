// Guest print hooks and the output capture buffer.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "support/captured_output.hpp"
#include "support/fresh_guest_storage.hpp"
#include "velkor/guest_storage.h"
#include "velkor/output_capture.h"
#include "velkor/output_capture.hpp"

namespace velkor {
namespace {

// Capture is a switch for the whole process; each test starts with it off
// and with empty guest storage, and leaves it off.
class OutputCaptureTest : public test_support::FreshGuestStorage {
protected:
    // The base SetUp runs first so storage is fresh. Capture is then forced off because the switch
    // is process-wide and an earlier test may have left it on.
    void SetUp() override {
        test_support::FreshGuestStorage::SetUp();
        set_jit_output_capture(false);
    }
    void TearDown() override {
        // Capture is switched off before the base teardown, so later tests print to standard
        // output.
        set_jit_output_capture(false);
        test_support::FreshGuestStorage::TearDown();
    }
};

using OutputCapture = OutputCaptureTest;
using PrintString = OutputCaptureTest;

// Whatever reaches standard output between the construction of printed and finish() is returned;
// print runs in between.
std::string printed_to_stdout(void (*print)()) {
    test_support::CapturedOutput printed;
    print();
    return printed.finish();
}

void print_minus_42_then_7() {
    velkor_jit_print_i32(-42);
    velkor_jit_print_i32(7);
}

TEST_F(OutputCapture, OffPrintsToStandardOutputWithNothingBetween) {
    // The numbers are written with no separator or newline, so -42 and 7 read as "-427".
    EXPECT_EQ(printed_to_stdout(&print_minus_42_then_7), "-427");
    EXPECT_EQ(drain_jit_output(), "");
    // INT32_MIN prints in full, with no overflow from handling the sign.
    EXPECT_EQ(printed_to_stdout([] { velkor_jit_print_i32(-2147483647 - 1); }), "-2147483648");
}

TEST_F(OutputCapture, OnCollectsUntilDrainedAndLeavesCaptureOn) {
    set_jit_output_capture(true);
    // With capture on, nothing reaches standard output. A drain returns the collected text and
    // empties the buffer, leaving capture on.
    EXPECT_EQ(printed_to_stdout(&print_minus_42_then_7), "");
    EXPECT_EQ(drain_jit_output(), "-427");
    EXPECT_EQ(drain_jit_output(), "");
    EXPECT_EQ(printed_to_stdout([] { velkor_jit_print_i32(5); }), "");
    EXPECT_EQ(drain_jit_output(), "5");
}

// Setting the switch discards undrained text even when the state does not change (true to true),
// and also when it goes from on to off.
TEST_F(OutputCapture, SwitchingDiscardsWhatWasNotDrained) {
    set_jit_output_capture(true);
    velkor_jit_print_i32(1);
    set_jit_output_capture(true);
    EXPECT_EQ(drain_jit_output(), "");
    velkor_jit_print_i32(2);
    set_jit_output_capture(false);
    EXPECT_EQ(drain_jit_output(), "");
    EXPECT_EQ(printed_to_stdout([] { velkor_jit_print_i32(3); }), "3");
}

TEST_F(PrintString, BufferLiteralAndNeither) {
    set_jit_output_capture(true);
    // A utf8 buffer with an invalid byte: "hi" followed by U+FFFD.
    static std::uint8_t bytes[] = {0x68, 0x69, 0xff};
    register_global_u8_array(0x3101, 0, bytes, 3);
    velkor_jit_collection_i32_store(0x3101, 1, 3);
    velkor_jit_print_string(0x3101);
    EXPECT_EQ(drain_jit_output(), "hi\xEF\xBF\xBD");
    // Each maximal ill-formed part becomes one replacement character.
    static std::uint8_t mixed[] = {0xe2, 0x82, 0x41, 0xc0, 0xaf, 0xf0, 0x9f, 0x99, 0x82};
    register_global_u8_array(0x3102, 0, mixed, sizeof mixed);
    velkor_jit_collection_i32_store(0x3102, 1, sizeof mixed);
    velkor_jit_print_string(0x3102);
    // The expected text keeps 0x41 and the final four bytes, replaces the first two bytes with a
    // single U+FFFD, and replaces 0xc0 and 0xaf with one each.
    EXPECT_EQ(drain_jit_output(), "\xEF\xBF\xBD" "A\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x99\x82");

    upsert_jit_string_literal(0x3103, "Kippamo");
    velkor_jit_print_string(0x3103);
    // An id with neither a buffer nor a literal prints nothing, whether capture is on or off.
    velkor_jit_print_string(0x3104);  // neither a buffer nor a literal
    EXPECT_EQ(drain_jit_output(), "Kippamo");

    set_jit_output_capture(false);
    EXPECT_EQ(printed_to_stdout([] { velkor_jit_print_string(0x3103); }), "Kippamo");
    EXPECT_EQ(printed_to_stdout([] { velkor_jit_print_string(0x3104); }), "");
}

TEST_F(OutputCapture, WritesFromSeveralThreadsNeverInterleave) {
    // Two 32-character runs of different letters, so any print split by another thread shows up as
    // a mixed 32-byte chunk.
    upsert_jit_string_literal(0x3201, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    upsert_jit_string_literal(0x3202, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    set_jit_output_capture(true);
    std::string drained;
    std::vector<std::thread> threads;
    for (std::int32_t id : {0x3201, 0x3202, 0x3201, 0x3202}) {
        threads.emplace_back([id] {
            for (int i = 0; i < 200; ++i) velkor_jit_print_string(id);
        });
    }
    // The drainer empties the buffer while the writers are still printing, so draining and
    // appending race.
    std::thread drainer([&] {
        for (int i = 0; i < 200; ++i) drained += drain_jit_output();
    });
    for (auto& t : threads) t.join();
    drainer.join();
    drained += drain_jit_output();
    // 4 threads × 200 prints × 32 bytes = 25600 bytes: nothing is lost across the concurrent
    // drains.
    ASSERT_EQ(drained.size(), 4u * 200 * 32);
    // Every 32-byte aligned chunk must be one repeated letter, which holds only if each print
    // lands whole.
    for (std::size_t at = 0; at < drained.size(); at += 32) {
        ASSERT_EQ(drained.substr(at, 32), std::string(32, drained[at])) << "piece split at " << at;
    }
}

TEST_F(OutputCapture, AClosedStandardOutputDoesNotEndThePrintingProcess) {
    // The child does the printing, so a SIGPIPE from writing to a pipe with no reader could end
    // only the child, and the parent can report it.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int ends[2];
        if (pipe(ends) != 0) _exit(2);
        // With the read end closed, every write to the pipe now behind standard output fails.
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        for (int i = 0; i < 3; ++i) velkor_jit_print_i32(i);
        // _exit ends the child without flushing the stdio buffers it copied from the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // If the child was killed, the signal number appears in the failure.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velkor
