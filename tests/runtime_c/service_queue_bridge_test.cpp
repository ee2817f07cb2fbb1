// The guest side of the platform service queue: string handles in, guest
// arrays and collection lengths out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fresh_service_queue.hpp"
#include "runtime/common/fnv1a.hpp"
#include "runtime/guest_storage/literal_table.hpp"
#include "runtime/guest_storage/registry.hpp"
#include "support/fresh_guest_storage.hpp"
#include "velkor/guest_storage.h"
#include "velkor/platform_services.h"

namespace velkor {
namespace {

// Guest array ids derived from names at compile time. The two length ids are continued from
// kText's id with a suffix and name the globals the poll writes its counts to.
constexpr std::int32_t kText = name_id("reply.text");
constexpr std::int32_t kHeader = name_id("reply.header");
const std::int32_t kLength = name_id_continue(kText, ".length");
const std::int32_t kCharLength = name_id_continue(kText, ".char_length");

// Set by accepting_handler, so a test can publish against the id the queue assigned.
std::uint64_t last_request_id = 0;

std::int32_t accepting_handler(const PlatformServiceRequest* request, void*) {
    last_request_id = request->id;
    // Returning 1 accepts the request. No automatic response is then queued, and the test must
    // publish one itself.
    return 1;
}

// Each test starts, and leaves, the guest storage and the queue as a new
// process has them: the arrays it registers live in the test, and a handler
// or a queued response would decide what the next test polls.
void clear_guest_service_state() {
    test_support::clear_guest_storage();
    test::clear_service_queue();
}

class GuestServiceSubmit : public test_support::ResetAround<clear_guest_service_state> {};
class GuestServicePoll : public test_support::ResetAround<clear_guest_service_state> {};

TEST_F(GuestServiceSubmit, ResolvesLiteralsAndBuffers) {
    upsert_jit_string_literal(11, "lookup 42");
    std::vector<std::int32_t> buffer = {'a', 'b', 'c'};
    // Registered with a pointer into the vector's storage, so the vector has to outlive every read
    // through handle 12.
    register_global_i32_array(12, 0, buffer.data(), buffer.size());
    velkor_jit_collection_i32_store(12, 1, 3);
    upsert_jit_string_literal(13, "tab\there");

    struct Case {
        const char* what;
        std::int32_t key, text, len, expected;
    };
    // An expected 1 means accepted and -1 refused. Length 10 overruns the 9-byte "lookup 42".
    // Length 8 reaches the tab at position 3 of "tab\there", while length 3 stops before it. The
    // last case reuses key 1, which is still pending because nothing has been polled yet.
    const Case cases[] = {
        {"literal, whole", 1, 11, 9, 1},
        {"literal, prefix", 2, 11, 6, 1},
        {"literal, longer than its text", 3, 11, 10, -1},
        {"buffer", 4, 12, 3, 1},
        {"buffer, len 0", 5, 12, 0, -1},
        {"buffer, negative len", 5, 12, -2, -1},
        {"non-printable byte", 6, 13, 8, -1},
        {"printable prefix of it", 6, 13, 3, 1},
        {"unknown handle", 7, 999, 1, -1},
        {"duplicate key", 1, 11, 9, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velkor_jit_platform_service_submit(1, 1, c.key, c.text, c.len), c.expected) << c.what;
    }
    PlatformServiceResponse out{};
    std::vector<std::string> texts;
    while (velkor_platform_service_poll(&out, 512) == 1) texts.push_back(std::to_string(out.key));
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "4", "6"}));
}

// Registered guest arrays for the poll's header and text.
struct PollTarget {
    // Filled with -1 so untouched elements show. The constructor presets both lengths to 9 so the
    // tests can see whether a poll cleared them.
    std::vector<std::int32_t> header = std::vector<std::int32_t>(5, -1);
    std::vector<std::int32_t> text = std::vector<std::int32_t>(16, -1);
    PollTarget() {
        register_global_i32_array(kHeader, 0, header.data(), header.size());
        register_global_i32_array(kText, 0, text.data(), text.size());
        velkor_jit_global_i32_store(kLength, 9);
        velkor_jit_global_i32_store(kCharLength, 9);
    }
};

TEST_F(GuestServicePoll, RefusesSmallCapacitiesWithoutTouchingAnything) {
    PollTarget target;
    ASSERT_EQ(velkor_platform_service_submit(1, 1, 1, reinterpret_cast<const std::uint8_t*>("x"), 1), 1);
    // A header capacity below 5 or a text capacity of 0 is refused before anything is written, so
    // both lengths keep 9.
    EXPECT_EQ(velkor_jit_platform_service_poll(kHeader, 4, kText, 16), -1);
    EXPECT_EQ(velkor_jit_platform_service_poll(kHeader, 5, kText, 0), -1);
    EXPECT_EQ(velkor_jit_global_i32_load(kLength), 9);
    EXPECT_EQ(velkor_jit_global_i32_load(kCharLength), 9);
    EXPECT_EQ(target.header[0], -1);
}

TEST_F(GuestServicePoll, NothingQueuedClearsTheLengths) {
    PollTarget target;
    // An empty queue returns 0 but still zeroes both lengths, and the header stays untouched.
    EXPECT_EQ(velkor_jit_platform_service_poll(kHeader, 5, kText, 16), 0);
    EXPECT_EQ(velkor_jit_global_i32_load(kLength), 0);
    EXPECT_EQ(velkor_jit_global_i32_load(kCharLength), 0);
    EXPECT_EQ(target.header[0], -1);
}

TEST_F(GuestServicePoll, WritesHeaderTextAndCounts) {
    PollTarget target;
    velkor_platform_service_set_handler(accepting_handler, nullptr);
    ASSERT_EQ(velkor_platform_service_submit(3, 4, 5, reinterpret_cast<const std::uint8_t*>("q"), 1), 1);
    const std::string reply = "\xC3\xA9\xC3\xA0";  // two 2-byte characters
    // Status 2 and code -9 come back in header positions 3 and 4, after kind, arg and key.
    ASSERT_EQ(velkor_platform_service_publish_response(last_request_id, 2, -9,
                                                       reinterpret_cast<const std::uint8_t*>(reply.data()), 4),
              1);
    // Text that is too long refuses the poll after the lengths are cleared. The response stays
    // queued, since the next call with capacity 4 returns it.
    EXPECT_EQ(velkor_jit_platform_service_poll(kHeader, 5, kText, 3), -1) << "text longer than text_cap";
    EXPECT_EQ(velkor_jit_global_i32_load(kLength), 0) << "lengths are cleared before polling";
    ASSERT_EQ(velkor_jit_platform_service_poll(kHeader, 5, kText, 4), 1);
    // Text is written one byte per element, so the 4 bytes fill text[0] to text[3]. The length
    // becomes 4, while the character length counts the 2 decoded characters.
    EXPECT_EQ(target.header, (std::vector<std::int32_t>{3, 4, 5, 2, -9}));
    EXPECT_EQ(target.text[0], 0xC3);
    EXPECT_EQ(target.text[1], 0xA9);
    EXPECT_EQ(target.text[3], 0xA0);
    EXPECT_EQ(target.text[4], -1) << "nothing written past the text";
    EXPECT_EQ(velkor_jit_global_i32_load(kLength), 4);
    EXPECT_EQ(velkor_jit_global_i32_load(kCharLength), 2);
    EXPECT_EQ(velkor_jit_collection_i32_load(kText, 3), 2) << "reads as a utf8 buffer";
}

TEST_F(GuestServicePoll, UnregisteredArraysCollectFallbackElements) {
    ASSERT_EQ(velkor_platform_service_submit(1, 2, 3, reinterpret_cast<const std::uint8_t*>("x"), 1), 1);
    constexpr std::int32_t header = name_id("loose.header"), text = name_id("loose.text");
    // With no arrays registered under these ids, the poll still returns 1, and the loads below
    // read the values back through the fallback elements.
    ASSERT_EQ(velkor_jit_platform_service_poll(header, 5, text, 8), 1);
    EXPECT_EQ(velkor_jit_global_i32_array_load(header, 0, 3), 4) << "status 4: no handler";
    EXPECT_EQ(velkor_jit_collection_i32_load(text, 1), 0);
}

}  // namespace
}  // namespace velkor
