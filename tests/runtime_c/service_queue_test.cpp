// The platform service request queue: limits, duplicate keys, the handler
// protocol, automatic statuses, ids and text checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fresh_service_queue.hpp"
#include "runtime_c/velkor_platform_services_internal.h"
#include "support/own_process.hpp"
#include "velkor/platform_services.h"

namespace {

// Views the string's characters as bytes without copying, so the string must outlive the call.
const auto* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The default text "get" is printable ASCII within 1 to 128 bytes, so tests that vary only kind,
// arg or key are never refused over text.
std::int32_t submit(std::int32_t kind, std::int32_t arg, std::int32_t key, const std::string& text = "get") {
    return velkor_platform_service_submit(kind, arg, key, bytes(text), static_cast<std::int32_t>(text.size()));
}

std::int32_t publish(std::uint64_t id, std::int32_t status, std::int32_t code, const std::string& text) {
    return velkor_platform_service_publish_response(id, status, code, bytes(text),
                                                    static_cast<std::int32_t>(text.size()));
}

// Zero-initialised and filled by inspect, so a test reads counts and last_id from one snapshot.
VelkorServiceQueueView view() {
    VelkorServiceQueueView v{};
    velkor_platform_service_inspect(&v);
    return v;
}

// Records every request it is told about and answers with a fixed result.
struct Recorder {
    // result is what the handler returns: 1 accepts, while 0 or any other value gets an automatic
    // response. seen keeps a copy of each request, so ids can be read after the call.
    std::int32_t result = 1;
    std::vector<PlatformServiceRequest> seen;
};

std::int32_t recording_handler(const PlatformServiceRequest* request, void* user) {
    auto* r = static_cast<Recorder*>(user);
    r->seen.push_back(*request);
    return r->result;
}

using velkor::test::FreshServiceQueue;

// Every test starts with the queue as the module is loaded; these install a
// recording handler on top.
class ServiceQueue : public FreshServiceQueue {
protected:
    void SetUp() override {
        // The base SetUp must run first because the clear removes any handler. Installing the
        // handler before it would leave the test with none.
        FreshServiceQueue::SetUp();
        velkor_platform_service_set_handler(recording_handler, &recorder);
    }
    Recorder recorder;
};

class ServiceQueueSubmit : public FreshServiceQueue {};
class ServiceQueueHandler : public FreshServiceQueue {};
class ServiceQueueThreads : public FreshServiceQueue {};

// The queue before anything has touched it, which only a new process shows;
// the fixtures put the counter back to this start.
TEST(ServiceQueueLoad, StartsEmptyAndGivesIdOneFirst) {
    // Runs in a child process because every fixture resets last_id to 0 through set_last_id. Only
    // a fresh load shows the queue's own starting state.
    test_support::in_own_process([] {
        const VelkorServiceQueueView loaded = view();
        EXPECT_EQ(loaded.request_count, 0);
        EXPECT_EQ(loaded.response_count, 0);
        EXPECT_EQ(loaded.last_id, 0u);
        ASSERT_EQ(submit(1, 1, 1), 1);
        EXPECT_EQ(view().last_id, 1u) << "the first id after load is 1";
    });
}

TEST_F(ServiceQueueSubmit, RejectsBadRequests) {
    const std::string printable(128, 'x');
    struct Case {
        const char* what;
        std::int32_t kind, arg, key;
        std::string text;
        bool null_text;
        std::int32_t len;
    };
    // Pinned submit rules: text of 1 to 128 bytes drawn from ASCII 0x20 to 0x7E, a non-null text
    // pointer, kind and arg not 0, and a key that is not negative.
    const Case cases[] = {
        {"len 0", 1, 1, 1, "a", false, 0},
        {"len 129", 1, 1, 1, std::string(129, 'x'), false, 129},
        {"negative len", 1, 1, 1, "a", false, -1},
        {"byte 0x7F", 1, 1, 1, "ab\x7F", false, 3},
        {"byte 0x1F", 1, 1, 1, "ab\x1F", false, 3},
        {"non-ASCII byte", 1, 1, 1, "\xC3\xA9", false, 2},
        {"null text", 1, 1, 1, "", true, 4},
        {"kind 0", 0, 1, 1, "a", false, 1},
        {"arg 0", 1, 0, 1, "a", false, 1},
        {"negative key", 1, 1, -5, "a", false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velkor_platform_service_submit(c.kind, c.arg, c.key, c.null_text ? nullptr : bytes(c.text), c.len),
                  -1)
            << c.what;
    }
    // The refusals leave the queue empty.
    EXPECT_EQ(view().request_count, 0);
    EXPECT_EQ(view().last_id, 0u) << "a refused request takes no id";
}

TEST_F(ServiceQueueSubmit, WithoutHandlerTheQueueDeclinesWithStatus4) {
    const std::string text(128, '~');
    ASSERT_EQ(submit(3, 4, 5, text), 1);
    EXPECT_EQ(view().request_count, 1) << "pending until its response is polled";

    PlatformServiceResponse out;
    // Filled with 0xAB so the poll must overwrite every field, including zeroing the whole text
    // array.
    std::memset(&out, 0xAB, sizeof out);
    // Capacity 0 suffices because the automatic response carries no text.
    ASSERT_EQ(velkor_platform_service_poll(&out, 0), 1);
    EXPECT_EQ(out.kind, 3);
    EXPECT_EQ(out.arg, 4);
    EXPECT_EQ(out.key, 5);
    EXPECT_EQ(out.status, 4);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.len, 0);
    EXPECT_EQ(out.char_count, 0);
    for (char c : out.text) ASSERT_EQ(c, 0);
    EXPECT_EQ(view().request_count, 0);
    // The response has been taken, so the queue is empty and poll returns 0.
    EXPECT_EQ(velkor_platform_service_poll(&out, 512), 0);
}

TEST_F(ServiceQueue, HandlerSeesACopyOfTheRecord) {
    // The handler is called during submit. It receives id 1, the first after the fixture's reset,
    // and a NUL-terminated copy of the text.
    ASSERT_EQ(submit(9, 8, 7, "weather today"), 1);
    ASSERT_EQ(recorder.seen.size(), 1u);
    const PlatformServiceRequest& r = recorder.seen[0];
    EXPECT_EQ(r.kind, 9);
    EXPECT_EQ(r.arg, 8);
    EXPECT_EQ(r.key, 7);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(r.id, 1u) << "the first id after the counter's start";
    EXPECT_EQ(r.len, 13u);
    EXPECT_STREQ(r.text, "weather today");
    const VelkorServiceQueueView queued = view();
    ASSERT_EQ(queued.request_count, 1);
    EXPECT_EQ(queued.requests[0].id, 1u);
}

TEST_F(ServiceQueue, HandlerResultDecidesTheAutomaticResponse) {
    struct Case {
        std::int32_t handler_result;
        std::int32_t expected_status;  // 0: no response
    };
    // Handler result 1 leaves the request waiting, 0 declines it with status 4, and 7, -1 and 2
    // all get status 5.
    const Case cases[] = {{1, 0}, {0, 4}, {7, 5}, {-1, 5}, {2, 5}};
    std::int32_t key = 1;
    for (const Case& c : cases) {
        recorder.result = c.handler_result;
        ASSERT_EQ(submit(1, 1, key), 1) << "submit returns 1 whatever the handler answers";
        PlatformServiceResponse out{};
        const std::int32_t polled = velkor_platform_service_poll(&out, 512);
        if (c.expected_status == 0) {
            EXPECT_EQ(polled, 0) << "accepted request waits for the host";
            EXPECT_EQ(view().request_count, 1);
        } else {
            ASSERT_EQ(polled, 1) << "handler result " << c.handler_result;
            EXPECT_EQ(out.status, c.expected_status) << "handler result " << c.handler_result;
            EXPECT_EQ(out.key, key);
            EXPECT_EQ(out.code, 0);
        }
        // Clears requests and responses between cases but keeps the handler and the id counter.
        velkor_platform_service_reset();
        ++key;
    }
}

TEST_F(ServiceQueue, PublishedResponseIsPolledAndRemovesItsRequest) {
    ASSERT_EQ(submit(2, 3, 4), 1);
    ASSERT_EQ(recorder.seen.size(), 1u);
    const std::uint64_t id = recorder.seen[0].id;
    const std::string text = "\xC3\xA9t\xC3\xA9 ok";  // 6 characters in 8 bytes
    // The first publish queues a response. The second is refused because this request already has
    // one queued.
    ASSERT_EQ(publish(id, 2, -17, text), 1);
    EXPECT_EQ(publish(id, 2, -17, text), -1) << "second response for the same request";
    EXPECT_EQ(view().request_count, 1) << "the request stays pending until polled";

    PlatformServiceResponse out;
    std::memset(&out, 0xAB, sizeof out);
    // The capacity is exactly the 8 text bytes.
    ASSERT_EQ(velkor_platform_service_poll(&out, static_cast<std::int32_t>(text.size())), 1);
    EXPECT_EQ(out.kind, 2);
    EXPECT_EQ(out.arg, 3);
    EXPECT_EQ(out.key, 4);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.code, -17);
    EXPECT_EQ(out.len, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(out.char_count, 6);
    EXPECT_EQ(std::string(out.text, text.size()), text);
    for (std::size_t i = text.size(); i < sizeof out.text; ++i) ASSERT_EQ(out.text[i], 0) << i;
    EXPECT_EQ(view().request_count, 0);
    // Polling removed the request, so its id is no longer known.
    EXPECT_EQ(publish(id, 2, 0, ""), -1) << "the request is gone";
}

TEST_F(ServiceQueue, PublishRejectsBadResponses) {
    ASSERT_EQ(submit(1, 1, 1), 1);
    ASSERT_EQ(recorder.seen.size(), 1u);
    const std::uint64_t id = recorder.seen[0].id;
    struct Case {
        const char* what;
        std::uint64_t id;
        std::int32_t status;
        std::string text;
        std::int32_t len;
        bool null_text;
    };
    // Pinned publish rules: a non-zero pending id, a status from 1 to 5, and text of up to 512
    // bytes of valid UTF-8 with no NUL. The text pointer must be non-null whenever len is not 0.
    const Case cases[] = {
        {"id 0", 0, 1, "", 0, false},
        {"unknown id", id + 1, 1, "", 0, false},
        {"status 0", id, 0, "", 0, false},
        {"status 6", id, 6, "", 0, false},
        {"len 513", id, 1, std::string(513, 'a'), 513, false},
        {"negative len", id, 1, "", -1, false},
        {"NUL inside", id, 1, std::string("a\0b", 3), 3, false},
        {"lone 0xC3", id, 1, "\xC3", 1, false},
        {"truncated three-byte", id, 1, "a\xE2\x82", 3, false},
        {"overlong", id, 1, "\xC0\x80", 2, false},
        {"surrogate", id, 1, "\xED\xB0\x80", 3, false},
        {"above U+10FFFF", id, 1, "\xF4\x90\x80\x80", 4, false},
        {"stray continuation", id, 1, "\x80", 1, false},
        {"null text with len", id, 1, "", 2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velkor_platform_service_publish_response(c.id, c.status, 0,
                                                           c.null_text ? nullptr : bytes(c.text), c.len),
                  -1)
            << c.what;
    }
    EXPECT_EQ(view().response_count, 0);
    // Boundaries that pass: 512 bytes, an empty text without a pointer, status 1 and 5.
    EXPECT_EQ(velkor_platform_service_publish_response(id, 5, 0, nullptr, 0), 1);
    PlatformServiceResponse out{};
    // Polling removes the first request, which frees key 1 for the second submit used by the
    // 512-byte boundary check.
    ASSERT_EQ(velkor_platform_service_poll(&out, 0), 1);
    ASSERT_EQ(submit(1, 1, 1), 1);
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(publish(recorder.seen[1].id, 1, 0, std::string(512, 'z')), 1);
}

TEST_F(ServiceQueue, DuplicateKeyIsRefusedWhilePending) {
    ASSERT_EQ(submit(1, 1, 42), 1);
    // Only the key is compared, and it stays taken until its response is polled.
    EXPECT_EQ(submit(2, 9, 42), -1) << "kind and arg are not compared";
    ASSERT_EQ(recorder.seen.size(), 1u);
    ASSERT_EQ(publish(recorder.seen[0].id, 1, 0, ""), 1);
    EXPECT_EQ(submit(2, 9, 42), -1) << "still pending while its response waits";
    PlatformServiceResponse out{};
    ASSERT_EQ(velkor_platform_service_poll(&out, 0), 1);
    EXPECT_EQ(submit(2, 9, 42), 1);
}

TEST_F(ServiceQueue, SixteenPendingRequestsFillTheQueue) {
    for (std::int32_t key = 1; key <= 16; ++key) ASSERT_EQ(submit(1, 1, key), 1) << key;
    // A fresh key on a full queue gives 0, distinct from the -1 of a refusal.
    EXPECT_EQ(submit(1, 1, 17), 0) << "fresh key, queue full";
    EXPECT_EQ(submit(1, 1, 16), -1) << "duplicate key wins over full";
    EXPECT_EQ(view().request_count, 16);
    EXPECT_EQ(view().last_id, 16u) << "a refused request takes no id";
}

TEST_F(ServiceQueue, ResponsesNeverOutnumberPendingRequests) {
    // Every response answers a pending request and at most one per request is
    // queued, so 16 queued responses means every slot is answered.
    for (std::int32_t key = 1; key <= 16; ++key) ASSERT_EQ(submit(1, 1, key), 1);
    ASSERT_EQ(recorder.seen.size(), 16u);
    for (const auto& r : recorder.seen) ASSERT_EQ(publish(r.id, 3, 0, "x"), 1);
    EXPECT_EQ(view().response_count, 16);
    EXPECT_EQ(publish(recorder.seen[5].id, 3, 0, "y"), -1);
    // A queue holding 16 requests is still full while their responses wait, so a new key gets 0.
    EXPECT_EQ(submit(1, 1, 99), 0);
    PlatformServiceResponse out{};
    for (std::int32_t key = 1; key <= 16; ++key) {
        ASSERT_EQ(velkor_platform_service_poll(&out, 1), 1);
        // Responses come back in publish order, which here follows key order.
        EXPECT_EQ(out.key, key) << "oldest first";
    }
    EXPECT_EQ(view().request_count, 0);
}

TEST_F(ServiceQueue, PollNeedsRoomForTheText) {
    ASSERT_EQ(submit(1, 1, 1), 1);
    ASSERT_EQ(recorder.seen.size(), 1u);
    ASSERT_EQ(publish(recorder.seen[0].id, 1, 0, "hello"), 1);
    PlatformServiceResponse out{};
    // A null out pointer and a negative capacity are refused. Capacity 4, below the 5 bytes of
    // "hello", is refused without dequeuing.
    EXPECT_EQ(velkor_platform_service_poll(nullptr, 512), -1);
    EXPECT_EQ(velkor_platform_service_poll(&out, -1), -1);
    EXPECT_EQ(velkor_platform_service_poll(&out, 4), -1);
    EXPECT_EQ(view().response_count, 1) << "a response too long for the caller stays queued";
    EXPECT_EQ(view().request_count, 1);
    ASSERT_EQ(velkor_platform_service_poll(&out, 5), 1);
    EXPECT_STREQ(out.text, "hello");
}

TEST_F(ServiceQueue, IdsKeepCountingOverAReset) {
    ASSERT_EQ(submit(1, 1, 1), 1);
    ASSERT_EQ(submit(1, 1, 2), 1);
    ASSERT_EQ(recorder.seen.size(), 2u);
    velkor_platform_service_reset();
    EXPECT_EQ(view().request_count, 0);
    // reset empties the queue, but last_id stays at 2, so the next id is 3.
    EXPECT_EQ(view().last_id, 2u);
    EXPECT_EQ(publish(recorder.seen[1].id, 1, 0, ""), -1) << "a response for a dropped id";
    ASSERT_EQ(submit(1, 1, 1), 1) << "keys are free again";
    ASSERT_EQ(recorder.seen.size(), 3u) << "the handler survives a reset";
    EXPECT_EQ(recorder.seen[2].id, 3u);
}

TEST_F(ServiceQueue, IdsWrapToOneAndSkipPendingIds) {
    // The next id is UINT64_MAX, after which the counter wraps past 0 to 1.
    velkor_platform_service_set_last_id(UINT64_MAX - 1);
    ASSERT_EQ(submit(1, 1, 1), 1);
    ASSERT_EQ(submit(1, 1, 2), 1);
    ASSERT_EQ(submit(1, 1, 3), 1);
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen[0].id, UINT64_MAX);
    EXPECT_EQ(recorder.seen[1].id, 1u) << "0 is never an id";
    EXPECT_EQ(recorder.seen[2].id, 2u);
    // After the rewind the next candidates are UINT64_MAX, 1 and 2. All three are still pending,
    // so 3 is taken.
    velkor_platform_service_set_last_id(UINT64_MAX - 1);
    ASSERT_EQ(submit(1, 1, 4), 1);
    ASSERT_EQ(recorder.seen.size(), 4u);
    EXPECT_EQ(recorder.seen[3].id, 3u) << "UINT64_MAX, 1 and 2 are still pending";
    EXPECT_EQ(view().last_id, 3u);
}

// A handler that answers from inside the call, as a synchronous host would.
std::int32_t answering_handler(const PlatformServiceRequest* request, void*) {
    // request->text is NUL-terminated, as the STREQ in HandlerSeesACopyOfTheRecord shows.
    const std::string text = std::string("re:") + request->text;
    // Publishing from inside the handler succeeds here. A 0 return, taken only if the publish
    // fails, would make the queue decline with status 4.
    return publish(request->id, 1, 200, text) == 1 ? 1 : 0;
}

TEST_F(ServiceQueueHandler, MayPublishFromInsideTheCall) {
    velkor_platform_service_set_handler(answering_handler, nullptr);
    ASSERT_EQ(submit(1, 1, 1, "ping"), 1);
    PlatformServiceResponse out{};
    ASSERT_EQ(velkor_platform_service_poll(&out, 512), 1);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.code, 200);
    EXPECT_STREQ(out.text, "re:ping");
    EXPECT_EQ(velkor_platform_service_poll(&out, 512), 0) << "no automatic response after acceptance";
    velkor_platform_service_set_handler(nullptr, nullptr);
    ASSERT_EQ(submit(1, 1, 1, "ping"), 1);
    ASSERT_EQ(velkor_platform_service_poll(&out, 512), 1);
    EXPECT_EQ(out.status, 4) << "a removed handler declines nothing by itself";
}

TEST_F(ServiceQueueThreads, ConcurrentSubmitAndPollLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<int> polled{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &polled] {
            int submitted = 0;
            PlatformServiceResponse out{};
            while (submitted < kPerThread) {
                // Keys are disjoint across threads: thread t uses 1 + 200t through 200t + 200, so
                // no submit is refused as a duplicate.
                const std::int32_t key = 1 + t * kPerThread + submitted;
                const std::int32_t r = submit(1, 1, key);
                ASSERT_NE(r, -1);
                // A result of 0 means the queue is full. The loop retries the same key after a
                // poll may have freed a slot.
                if (r == 1) ++submitted;
                // Capacity 0 suffices because every response here is an automatic status 4 without
                // text.
                if (velkor_platform_service_poll(&out, 0) == 1) {
                    ASSERT_EQ(out.status, 4);
                    ++polled;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    PlatformServiceResponse out{};
    while (velkor_platform_service_poll(&out, 0) == 1) ++polled;
    EXPECT_EQ(polled.load(), kThreads * kPerThread);
    EXPECT_EQ(view().request_count, 0);
    // last_id is 800 and not more because a submit refused while the queue was full takes no id.
    EXPECT_EQ(view().last_id, static_cast<std::uint64_t>(kThreads * kPerThread));
}

}  // namespace
