// The external address validator and the per-frame action gate.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "velkor/platform_services.h"

namespace {

// Tests the external address validator on tables of accepted and rejected addresses and on its
// pointer and length arguments. It then tests the gate that lets an address be opened at most once
// per frame. Each table row is a parameter whose label becomes the test name through CaseName and
// is what PrintTo shows. The gate tests set up an ExternalUrlActionState with begin_frame or
// braces and send requests through a recording opener. The opener's log doubles as the user
// pointer, so a test can see whether the opener ran, with what, and what the state kept.
std::int32_t validate(const std::string& url) {
    return velkor_external_url_validate(reinterpret_cast<const std::uint8_t*>(url.data()),
                                        static_cast<std::int32_t>(url.size()));
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// A valid address of exactly n bytes (n >= 20).
std::string address_of_length(std::size_t n) {
    // The base is 19 bytes, so n bytes means n - 19 letters: 2048 gives 2029 letters, and 2049
    // gives 2030, one byte past the accepted limit.
    const std::string base = "http://example.com/";
    return base + repeat('a', n - base.size());
}

struct UrlCase {
    const char* what;
    std::string url;
    std::int32_t expected;
};

// GoogleTest uses this to print a parameter on failure, so a report shows the label instead of the
// raw bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.what; }

class UrlValidation : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlValidation, Decides) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(validate(c.url), c.expected) << c.what << ": " << c.url;
}

// 63 bytes is the longest label accepted. Three such labels with dots plus 61 letters come to 63*3
// + 3 + 61 = 253 bytes, the longest host accepted; 62 letters make the rejected 254.
const std::string label63 = repeat('a', 63);

// Together these rows fix the rules. The scheme is lowercase with a non-empty host, and the host
// is case-blind. An all-numeric host is allowed only as four parts of 0..255 without leading
// zeros. Bracketed IPv6 is allowed where the :: gap fills in the missing groups. The port is
// 1..65535 in at most five digits. The path may hold any well-formed UTF-8 outside U+0080..U+009F,
// and '?' or '#' ends the authority.
std::vector<UrlCase> accepted() {
    return {
        {"shortest http", "http://a", 1},
        {"shortest https", "https://a", 1},
        {"capital host", "http://EXAMPLE.COM", 1},
        {"dotted quad with port", "http://192.168.1.1:80/", 1},
        {"all-zero dotted quad", "http://0.0.0.0", 1},
        {"numeric labels then a name", "http://1.2.3.a", 1},
        {"name then numeric label", "http://example.123", 1},
        {"ipv6 compressed start", "http://[::1]", 1},
        {"ipv6 unspecified", "http://[::]", 1},
        {"ipv6 eight groups", "http://[2001:0db8:0000:0000:0000:ff00:0042:8329]/", 1},
        {"ipv6 three, gap, four", "https://[1:2:3::4:5:6:7]", 1},
        {"ipv6 seven then gap, port", "http://[1:2:3:4:5:6:7::]:65535", 1},
        {"port with leading zeros", "http://example.com:00080", 1},
        {"port 65535", "http://example.com:65535", 1},
        {"at sign in path", "http://example.com/a@b", 1},
        {"percent escape", "http://example.com/%41%fF", 1},
        {"no-break space in path", "http://example.com/\xC2\xA0", 1},
        {"four-byte character in path", "http://example.com/\xF0\x9F\x98\x80", 1},
        {"query and fragment end authority", "http://example.com?q=[x]#frag", 1},
        {"label of 63 bytes", "http://" + label63 + ".com", 1},
        {"host of 253 bytes", "http://" + label63 + "." + label63 + "." + label63 + "." + repeat('b', 61), 1},
        {"exactly 2048 bytes", address_of_length(2048), 1},
    };
}

// Each row breaks one rule. The UTF-8 rows cover a lone continuation byte, truncation, overlong
// forms, a surrogate and a value above U+10FFFF. The NUL row gives its length explicitly, since
// the string would otherwise end at the NUL.
std::vector<UrlCase> rejected() {
    return {
        {"http alone", "http://", 0},
        {"https alone", "https://", 0},
        {"2049 bytes", address_of_length(2049), 0},
        {"capital scheme", "HTTP://example.com", 0},
        {"other scheme", "ftp://example.com", 0},
        {"one slash", "http:/example.com", 0},
        {"empty authority before path", "http:///path", 0},
        {"empty authority before query", "http://?q=1", 0},
        {"at sign in authority", "http://user@example.com", 0},
        {"underscore in host", "http://exa_mple.com", 0},
        {"leading dot", "http://.example.com", 0},
        {"trailing dot", "http://example.com.", 0},
        {"two dots", "http://example..com", 0},
        {"label starting with hyphen", "http://-example.com", 0},
        {"label ending with hyphen", "http://example-.com", 0},
        {"label of 64 bytes", "http://" + repeat('a', 64) + ".com", 0},
        {"host of 254 bytes", "http://" + label63 + "." + label63 + "." + label63 + "." + repeat('b', 62), 0},
        {"one numeric label", "http://1234", 0},
        {"three numeric labels", "http://1.2.3", 0},
        {"five numeric labels", "http://1.2.3.4.5", 0},
        {"quad part above 255", "http://256.1.1.1", 0},
        {"quad part with leading zero", "http://01.1.1.1", 0},
        {"quad part of four digits", "http://0001.1.1.1", 0},
        {"port 0", "http://example.com:0", 0},
        {"port 65536", "http://example.com:65536", 0},
        {"six-digit port", "http://example.com:000080", 0},
        {"empty port", "http://example.com:", 0},
        {"second colon", "http://example.com:80:80", 0},
        {"non-digit port", "http://example.com:8a", 0},
        {"empty host before port", "http://:80", 0},
        {"empty brackets", "http://[]", 0},
        {"single byte in brackets", "http://[1]", 0},
        {"single group in brackets", "http://[1234]", 0},
        {"seven groups without gap", "http://[1:2:3:4:5:6:7]", 0},
        {"nine groups", "http://[1:2:3:4:5:6:7:8:9]", 0},
        {"eight groups and a gap", "http://[1:2:3:4::5:6:7:8]", 0},
        {"two gaps", "http://[1::2::3]", 0},
        {"triple colon", "http://[1:::2]", 0},
        {"five-digit group", "http://[12345::1]", 0},
        {"single leading colon", "http://[:1::2]", 0},
        {"single trailing colon", "http://[1::2:]", 0},
        {"byte after bracket", "http://[::1]x", 0},
        {"port 0 after bracket", "http://[::1]:0", 0},
        {"empty port after bracket", "http://[::1]:", 0},
        {"zone suffix", "http://[fe80::1%25eth0]", 0},
        {"embedded ipv4", "http://[::ffff:1.2.3.4]", 0},
        {"unclosed bracket", "http://[::1", 0},
        {"space in path", "http://example.com/a b", 0},
        {"tab in path", "http://example.com/a\tb", 0},
        {"DEL in path", "http://example.com/a\x7F", 0},
        {"backslash", "http://example.com\\path", 0},
        {"percent with one digit", "http://example.com/%4", 0},
        {"percent with non-hex", "http://example.com/%4G", 0},
        {"lone 0x80", "http://example.com/\x80", 0},
        {"truncated sequence", "http://example.com/\xE2\x82", 0},
        {"overlong two-byte", "http://example.com/\xC0\xAF", 0},
        {"overlong three-byte", "http://example.com/\xE0\x80\xAF", 0},
        {"surrogate", "http://example.com/\xED\xA0\x80", 0},
        {"above U+10FFFF", "http://example.com/\xF4\x90\x80\x80", 0},
        {"U+0080", "http://example.com/\xC2\x80", 0},
        {"U+009F", "http://example.com/\xC2\x9F", 0},
        {"non-ASCII host", "http://ex\xC3\xA9mple.com", 0},
        {"NUL in path", std::string("http://example.com/\0a", 21), 0},
    };
}

// CaseName turns each label into a test name by replacing non-alphanumerics with underscores.
// Labels in one list must therefore stay distinct after that change, or GoogleTest reports
// duplicate names.
INSTANTIATE_TEST_SUITE_P(Accepted, UrlValidation, ::testing::ValuesIn(accepted()), velkor::test::CaseName());
INSTANTIATE_TEST_SUITE_P(Rejected, UrlValidation, ::testing::ValuesIn(rejected()), velkor::test::CaseName());

TEST(UrlValidationArguments, NullPointerAndLengthOutOfRange) {
    EXPECT_EQ(velkor_external_url_validate(nullptr, 8), 0);
    const std::string url = "http://example.com";
    const auto* p = reinterpret_cast<const std::uint8_t*>(url.data());
    EXPECT_EQ(velkor_external_url_validate(p, -1), 0);
    EXPECT_EQ(velkor_external_url_validate(p, 7), 0);
    // The length, not a NUL, ends the text: a prefix of a valid address is judged alone.
    EXPECT_EQ(velkor_external_url_validate(p, 8), 1);
}

// ---- Action gate ----

struct OpenerLog {
    // The count of opener calls and the value the opener returns, which lets a test choose what
    // the gate sees.
    int calls = 0;
    std::int32_t result = 1;
    std::string last_url;
    void* last_user = nullptr;
};

// Records each call through the user pointer, which is the log itself. Copying exactly len bytes
// lets a test compare the address the gate passed on.
std::int32_t recording_opener(const std::uint8_t* url, std::int32_t len, void* user) {
    auto* log = static_cast<OpenerLog*>(user);
    ++log->calls;
    log->last_url.assign(reinterpret_cast<const char*>(url), static_cast<std::size_t>(len));
    log->last_user = user;
    return log->result;
}

// With with_opener false, the opener is null while the log still goes in as the user pointer, so
// its call count must stay 0.
std::int32_t request(ExternalUrlActionState* state, const std::string& url, OpenerLog* log,
                     bool with_opener = true) {
    return velkor_external_url_action_request(state, reinterpret_cast<const std::uint8_t*>(url.data()),
                                              static_cast<std::int32_t>(url.size()),
                                              with_opener ? recording_opener : nullptr, log);
}

const std::string kValid = "https://example.com/help";

// begin_frame stores each flag as 0 or 1 by whether its argument is nonzero, so 5 and -3 both
// become 1. clear zeroes both, and both calls accept a null state.
TEST(ActionGate, BeginFrameAndClearNormaliseFlags) {
    ExternalUrlActionState state{7, 7};
    velkor_external_url_action_begin_frame(&state, 5, -3);
    EXPECT_EQ(state.allowed, 1);
    EXPECT_EQ(state.suppressed, 1);
    velkor_external_url_action_begin_frame(&state, 0, 0);
    EXPECT_EQ(state.allowed, 0);
    EXPECT_EQ(state.suppressed, 0);
    velkor_external_url_action_begin_frame(&state, 1, 1);
    velkor_external_url_action_clear(&state);
    EXPECT_EQ(state.allowed, 0);
    EXPECT_EQ(state.suppressed, 0);
    velkor_external_url_action_begin_frame(nullptr, 1, 1);
    velkor_external_url_action_clear(nullptr);
}

// Validation comes first: an invalid address returns -1 even with a null state, and the opener is
// never reached.
TEST(ActionGate, InvalidAddressIsRefusedWhateverTheState) {
    OpenerLog log;
    EXPECT_EQ(request(nullptr, "http://", &log), -1);
    ExternalUrlActionState state{1, 0};
    EXPECT_EQ(request(&state, "javascript:alert(1)", &log), -1);
    EXPECT_EQ(state.allowed, 1) << "an invalid request must not use the allowance up";
    EXPECT_EQ(log.calls, 0);
}

// A granted request uses the allowance and reports 1 for any nonzero opener result, here 5. A
// second request in the same frame returns 0 without calling the opener. An opener result of 0
// gives 0 but still uses the allowance.
TEST(ActionGate, OneOpenPerAllowance) {
    OpenerLog log;
    log.result = 5;
    ExternalUrlActionState state{};
    velkor_external_url_action_begin_frame(&state, 1, 0);
    EXPECT_EQ(request(&state, kValid, &log), 1);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.last_url, kValid);
    EXPECT_EQ(log.last_user, &log);
    EXPECT_EQ(state.allowed, 0);
    EXPECT_EQ(request(&state, kValid, &log), 0) << "second request in the same frame";
    EXPECT_EQ(log.calls, 1);
    velkor_external_url_action_begin_frame(&state, 1, 0);
    log.result = 0;
    EXPECT_EQ(request(&state, kValid, &log), 0) << "opener result 0";
    EXPECT_EQ(log.calls, 2);
    EXPECT_EQ(state.allowed, 0);
}

// For a valid address, suppression refuses without using the allowance, while a missing opener
// refuses and uses it; suppressed is never changed. The opener runs exactly when the result is 1,
// so log.calls can be compared to the result.
TEST(ActionGate, RefusalsKeepOrUseTheAllowance) {
    struct Case {
        const char* what;
        ExternalUrlActionState state;
        bool with_opener;
        std::int32_t result;
        std::int32_t allowed_after;
    };
    const Case cases[] = {
        {"suppressed keeps the allowance", {1, 1}, true, 0, 1},
        {"not allowed", {0, 0}, true, 0, 0},
        {"no opener uses the allowance up", {1, 0}, false, 0, 0},
        {"allowed with opener", {1, 0}, true, 1, 0},
    };
    for (const Case& c : cases) {
        OpenerLog log;
        ExternalUrlActionState state = c.state;
        EXPECT_EQ(request(&state, kValid, &log, c.with_opener), c.result) << c.what;
        EXPECT_EQ(state.allowed, c.allowed_after) << c.what;
        EXPECT_EQ(state.suppressed, c.state.suppressed) << c.what;
        EXPECT_EQ(log.calls, c.result) << c.what;
    }
    // A null state with a valid address returns 0, not the -1 an invalid address gets, and the
    // opener is not called.
    OpenerLog log;
    EXPECT_EQ(request(nullptr, kValid, &log), 0);
    EXPECT_EQ(log.calls, 0);
}

}  // namespace
