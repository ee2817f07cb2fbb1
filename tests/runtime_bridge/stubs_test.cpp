// The unsupported networking, offline-web and realtime functions at the bounds
// of their argument checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "runtime/guest_storage/array_growth.hpp"
#include "support/fresh_guest_storage.hpp"
#include "velkor/guest_storage.h"
#include "velkor/net_stubs.h"

namespace {

// Checks that the networking, offline-web and realtime entry points return fixed codes and check
// their arguments at exact bounds. In these tests, -1 means an argument is out of range. -4 means
// the arguments pass but the feature is unsupported, and -11 means a named guest array is missing
// or too short. The plain queries return 0. Table rows of a label, a thunk and an expected code
// run through one helper. A fixture rebuilds guest storage before each realtime array test, so the
// array handles start from a known state.
constexpr std::int32_t kMin = INT32_MIN;
// The extreme int32 values test that a range check does not wrap around, and that arguments said
// to go unchecked really are ignored.
constexpr std::int32_t kMax = INT32_MAX;

// One table row: the label printed on failure, a thunk that makes the call, and the code the call
// must return.
struct Case {
    const char* what;
    std::function<std::int32_t()> call;
    std::int32_t expected;
};

// Every row is evaluated even after a failure, because EXPECT_EQ does not stop the loop; the
// streamed label shows which row failed.
void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
}

// Argument-free queries report 0, meaning nothing supported and nothing counted, and actions
// report -4. The seat, tick, epoch and resync queries report -1 instead.
TEST(NetworkStubs, FixedAnswers) {
    run({
        {"network_supported", [] { return velkor_jit_network_supported(); }, 0},
        {"host_port", [] { return velkor_jit_network_host_port(); }, 0},
        {"host_status", [] { return velkor_jit_network_host_status(); }, 0},
        {"host_random_seed", [] { return velkor_jit_network_host_random_seed(); }, 0},
        {"host_overflow_count", [] { return velkor_jit_network_host_overflow_count(); }, 0},
        {"offline_supported", [] { return velkor_jit_offline_web_network_supported(); }, 0},
        {"offline_last_sequence", [] { return velkor_jit_offline_web_network_last_sequence(); }, 0},
        {"host_start_text", [] { return velkor_jit_network_host_start_text(); }, -4},
        {"host_start_bind_text", [] { return velkor_jit_network_host_start_bind_text(); }, -4},
        {"offline_connect", [] { return velkor_jit_offline_web_network_connect(); }, -4},
        {"offline_status", [] { return velkor_jit_offline_web_network_status(); }, -4},
        {"offline_resume_seat", [] { return velkor_jit_offline_web_network_resume_seat(); }, -1},
        {"realtime_start", [] { return velkor_jit_realtime_start(); }, -4},
        {"realtime_stop", [] { return velkor_jit_realtime_stop(); }, -4},
        {"realtime_pause", [] { return velkor_jit_realtime_pause(); }, -4},
        {"realtime_focus_lost", [] { return velkor_jit_realtime_focus_lost(); }, -4},
        {"realtime_advance", [] { return velkor_jit_realtime_advance(); }, -4},
        {"realtime_rematch", [] { return velkor_jit_realtime_rematch(); }, -4},
        {"realtime_disconnect", [] { return velkor_jit_realtime_disconnect(); }, -4},
        {"realtime_reconnect", [] { return velkor_jit_realtime_reconnect(); }, -4},
        {"realtime_schedule", [] { return velkor_jit_realtime_schedule(); }, -4},
        {"realtime_record_hash", [] { return velkor_jit_realtime_record_hash(); }, -4},
        {"realtime_current_tick", [] { return velkor_jit_realtime_current_tick(); }, -1},
        {"realtime_current_epoch", [] { return velkor_jit_realtime_current_epoch(); }, -1},
        {"realtime_resync_required", [] { return velkor_jit_realtime_resync_required(); }, -1},
    });
    velkor_jit_network_host_stop();  // returns nothing and must not crash
}

// Both start functions follow the same rule: the second argument must lie in 1..33554432. So 0,
// negatives and 33554433 give -1, while both ends of the range reach the unsupported -4.
TEST(NetworkStubs, HostStartChecksItsSecondArgument) {
    // The two functions share one signature, so their addresses form one pointer type and the same
    // checks run on each.
    for (auto* start : {&velkor_jit_network_host_start, &velkor_jit_network_host_start_bind}) {
        EXPECT_EQ(start(7, 0), -1);
        EXPECT_EQ(start(7, -1), -1);
        EXPECT_EQ(start(7, kMin), -1);
        EXPECT_EQ(start(7, 33554433), -1);
        EXPECT_EQ(start(7, 1), -4);
        EXPECT_EQ(start(7, 33554432), -4);
        EXPECT_EQ(start(kMin, 1), -4);  // the first argument is not read
    }
}

// Poll needs a header size of at least 3 and a non-negative text size, with no upper bound on
// either, as the row of extreme values shows. Send needs peer >= 1 and a length of 0..65536, and
// offline send also stops at 65536. Offline poll refuses INT32_MIN but takes 0. Checkpoint takes a
// slot from -1 to 7 and any non-negative sequence.
TEST(NetworkStubs, HostPollAndSendCheckTheirSizes) {
    run({
        {"poll header 2", [] { return velkor_jit_network_host_poll(0, 2, 0, 0); }, -1},
        {"poll header min", [] { return velkor_jit_network_host_poll(0, kMin, 0, 0); }, -1},
        {"poll text -1", [] { return velkor_jit_network_host_poll(0, 3, 0, -1); }, -1},
        {"poll valid", [] { return velkor_jit_network_host_poll(0, 3, 0, 0); }, -4},
        {"poll large", [] { return velkor_jit_network_host_poll(kMin, kMax, kMin, kMax); }, -4},
        {"send peer 0", [] { return velkor_jit_network_host_send(0, 0, 0); }, -1},
        {"send peer -1", [] { return velkor_jit_network_host_send(-1, 0, 0); }, -1},
        {"send len -1", [] { return velkor_jit_network_host_send(1, 0, -1); }, -1},
        {"send len 65537", [] { return velkor_jit_network_host_send(1, 0, 65537); }, -1},
        {"send len 0", [] { return velkor_jit_network_host_send(1, 0, 0); }, -4},
        {"send len 65536", [] { return velkor_jit_network_host_send(1, 0, 65536); }, -4},
        {"offline send -1", [] { return velkor_jit_offline_web_network_send(0, -1); }, -1},
        {"offline send 65537", [] { return velkor_jit_offline_web_network_send(0, 65537); }, -1},
        {"offline send 65536", [] { return velkor_jit_offline_web_network_send(0, 65536); }, -4},
        {"offline poll min", [] { return velkor_jit_offline_web_network_poll(0, kMin); }, -1},
        {"offline poll 0", [] { return velkor_jit_offline_web_network_poll(0, 0); }, -4},
        {"checkpoint -2", [] { return velkor_jit_offline_web_network_checkpoint(-2, 0); }, -1},
        {"checkpoint 8", [] { return velkor_jit_offline_web_network_checkpoint(8, 0); }, -1},
        {"checkpoint -1", [] { return velkor_jit_offline_web_network_checkpoint(-1, 0); }, -4},
        {"checkpoint 7", [] { return velkor_jit_offline_web_network_checkpoint(7, 0); }, -4},
        {"checkpoint seq -1", [] { return velkor_jit_offline_web_network_checkpoint(0, -1); }, -1},
        {"checkpoint seq max", [] { return velkor_jit_offline_web_network_checkpoint(0, kMax); }, -4},
    });
}

// The base set passes every check, so only the changed argument can cause -1. From the rows,
// argument 2 accepts only the base 0 of the values tried. Argument 3 is 0..7, 4 is at least 1, 5
// refuses 0, 6 is non-negative, 7 is 0..65535, and 8 and 9 are -128..127.
TEST(RealtimeStubs, BuildPayloadChecksEveryArgumentAtItsBounds) {
    // A valid set; each row changes one argument.
    struct Row {
        int index;  // 2..9
        std::int32_t value;
        std::int32_t expected;
    };
    const Row rows[] = {
        {0, 0, -4},  // unchanged
        {2, 1, -1},      {2, -1, -1},    {3, -1, -1},    {3, 8, -1},       {3, 7, -4},
        {4, 0, -1},      {4, kMax, -4},  {5, 0, -1},     {5, 1, -4},       {6, -1, -1},
        {6, 0, -4},      {7, -1, -1},    {7, 65536, -1}, {7, 65535, -4},   {8, 128, -1},
        {8, -129, -1},   {8, -128, -4},  {8, 127, -4},   {9, 128, -1},     {9, -129, -1},
        {9, -128, -4},
    };
    for (const auto& r : rows) {
        // The array is rebuilt for each row, so one row's change cannot leak into the next. a[0]
        // is never passed, so a row's index equals the argument's position. The first argument
        // stays INT32_MIN in every row, so that value never fails a check.
        std::int32_t a[10] = {0, kMin, 0, 0, 1, 1, 0, 0, 0, 0};
        // Index 0 marks the unchanged row and leaves the base set as it is.
        if (r.index != 0) a[r.index] = r.value;
        EXPECT_EQ(velkor_jit_realtime_build_payload(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]),
                  r.expected)
            << "argument " << r.index << " = " << r.value;
    }
}

}  // namespace

namespace {

constexpr std::int32_t kLen3 = 0x3000;     // registered, 3 elements
constexpr std::int32_t kLen4 = 0x4000;     // registered, 4 elements
constexpr std::int32_t kLen0 = 0x1000;     // runtime-owned, 0 elements
constexpr std::int32_t kSparse = 0x5000;   // fallback elements at 0 and 6: size 7
constexpr std::int32_t kNothing = 0x6000;  // no storage at all

// Starts each test from fresh guest storage and installs five array handles. Two are registered
// over the fixture's own buffers, one is runtime-owned with no elements, one is grown sparsely to
// 7 elements, and one is never created.
class RealtimeArrays : public test_support::FreshGuestStorage {
protected:
    void SetUp() override {
        // The base setup runs first, so the arrays set up below land in the newly reset storage
        // and are not cleared by it.
        test_support::FreshGuestStorage::SetUp();
        velkor_jit_register_global_i32_array(kLen3, 0, three_, 3);
        velkor_jit_register_global_i32_array(kLen4, 0, four_, 4);
        // The handle is created with capacity for zero elements, so it exists but is empty;
        // ASSERT_TRUE ends the setup if that fails.
        ASSERT_TRUE(velkor::ensure_jit_i32_array_capacity(kLen0, 0, 0).ok());
        // Storing only at 0 and 6 leaves the elements between unstored, which makes the array
        // sparse while its size is 7.
        velkor_jit_global_i32_array_store(kSparse, 0, 0, 1);
        velkor_jit_global_i32_array_store(kSparse, 0, 6, 1);
    }
    // Zeroed backing buffers for the two registered arrays; their sizes match the counts passed at
    // registration.
    std::int32_t three_[3] = {};
    std::int32_t four_[4] = {};
};

// The first argument must be at least 1, the second non-negative, and the count n 1..8. These
// checks run before any array is looked at, so n 9 fails with -1 even next to a missing array.
// Then each of the six arrays must hold at least n elements. With n 4, a 3-element array in the
// first or sixth place gives -11, and the sparse array passes n 7 but not n 8.
TEST_F(RealtimeArrays, ApplySnapshotChecksCountsThenEveryArray) {
    // L has 4 elements and S has 3, so n 4 is where they differ.
    const std::int32_t L = kLen4, S = kLen3;
    run({
        {"a1 0", [=] { return velkor_jit_realtime_apply_snapshot(0, 0, 1, L, L, L, L, L, L); }, -1},
        {"a2 -1", [=] { return velkor_jit_realtime_apply_snapshot(1, -1, 1, L, L, L, L, L, L); }, -1},
        {"n 0", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 0, L, L, L, L, L, L); }, -1},
        // n 9 fails before any array is looked at.
        {"n 9", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 9, kNothing, L, L, L, L, L); }, -1},
        {"n 4 fits", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 4, L, L, L, L, L, L); }, -4},
        {"n 4 short 6th", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 4, L, L, L, L, L, S); }, -11},
        {"n 4 short 1st", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 4, S, L, L, L, L, L); }, -11},
        {"n 3 fits", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 3, S, S, S, S, S, S); }, -4},
        {"sparse 7", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 7, kSparse, kSparse, kSparse,
                                                                      kSparse, kSparse, kSparse); }, -4},
        {"sparse 8", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 8, kSparse, kSparse, kSparse,
                                                                      kSparse, kSparse, kSparse); }, -11},
        {"unknown", [=] { return velkor_jit_realtime_apply_snapshot(1, 0, 1, L, L, kNothing, L, L, L); }, -11},
    });
}

// Read-control needs a non-negative first argument and three known, non-empty arrays; the
// zero-element array gives -11. Submit takes only 0 as its second argument and checks it before
// the array, so the missing array with -1 still gives -1. Unlike read-control, submit accepts the
// empty array.
TEST_F(RealtimeArrays, ReadControlAndSubmitPayloadNeedKnownArrays) {
    run({
        {"control a1 -1", [] { return velkor_jit_realtime_read_control(-1, kLen3, kLen3, kLen3); }, -1},
        {"control ok", [] { return velkor_jit_realtime_read_control(0, kLen3, kLen4, kSparse); }, -4},
        {"control empty", [] { return velkor_jit_realtime_read_control(0, kLen3, kLen0, kLen3); }, -11},
        {"control unknown", [] { return velkor_jit_realtime_read_control(0, kLen3, kLen3, kNothing); }, -11},
        {"submit a2 1", [] { return velkor_jit_realtime_submit_payload(kLen3, 1); }, -1},
        {"submit a2 -1", [] { return velkor_jit_realtime_submit_payload(kNothing, -1); }, -1},
        {"submit empty", [] { return velkor_jit_realtime_submit_payload(kLen0, 0); }, -4},
        {"submit sparse", [] { return velkor_jit_realtime_submit_payload(kSparse, 0); }, -4},
        {"submit unknown", [] { return velkor_jit_realtime_submit_payload(kNothing, 0); }, -11},
    });
}

}  // namespace
