// Evidence mode: the exact lines and fixed values of the answered calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge_state.hpp"
#include "evidence_file.hpp"
#include "runtime/runtime_bridge/evidence_mode.hpp"
#include "support/captured_output.hpp"

namespace {

using namespace velkor;

using Evidence = BridgeState;

// Every recorded line starts with this tag and ends with a line feed.
const std::string kTag = "velkor.asset_extern.v1\t";

// One recorder call, with the value it must return and the line body it must append.
struct Answer {
    const char* what;
    std::function<double()> call;
    double value;
    std::string line;  // without the tag and the line feed
};

// Texts are logged as lowercase hex of their bytes, "abc" as 616263, and an empty text leaves an
// empty field between tabs. Invalid UTF-8 such as a lone \xc3 is still logged, with the returned 0
// in the last field. Float results are logged as an integer field, not in decimal.
std::vector<Answer> answers() {
    const std::optional<std::string> abc = "abc";
    return {
        {"load_sprite", [=] { return evidence_load_sprite(abc, 64, -3); }, 101, "load_sprite\t616263\t64\t-3\t101"},
        {"load_font", [=] { return evidence_load_font(abc, 32); }, 202, "load_font\t616263\t32\t202"},
        {"cache_text", [=] { return evidence_cache_text(-1, std::string("\n\xff")); }, 303, "cache_text\t-1\t0aff\t303"},
        {"replace_text", [=] { return evidence_replace_text(303, 2, abc); }, 404, "replace_text\t303\t2\t616263\t404"},
        {"replace_text bad UTF-8", [] { return evidence_replace_text(0, 2, std::string("\xc3")); }, 0,
         "replace_text\t0\t2\tc3\t0"},
        {"measure_text empty", [] { return evidence_measure_text(5, std::string()); }, 18.75,
         "measure_text\t5\t\t1100349440"},
        {"measure_text_cached", [] { return evidence_measure_text_cached(7); }, 44.5,
         "measure_text_cached\t7\t1110573056"},
        {"measure_text_cached_height", [] { return evidence_measure_text_cached_height(7); }, 12.25,
         "measure_text_cached_height\t7\t1094975488"},
        {"font_status 202", [] { return evidence_font_status(202); }, 3, "font_status\t202\t3"},
        {"font_status -4", [] { return evidence_font_status(-4); }, 0, "font_status\t-4\t0"},
        {"poll_reload 101", [] { return evidence_poll_reload(101); }, 1, "poll_reload\t101\t1"},
        {"poll_reload 102", [] { return evidence_poll_reload(102); }, 0, "poll_reload\t102\t0"},
        {"dump_bmp", [=] { return evidence_dump_bmp(abc); }, 11, "dump_bmp\t616263\t11"},
        {"dump_png", [=] { return evidence_dump_png(std::string("A/")); }, 12, "dump_png\t412f\t12"},
    };
}

TEST_F(Evidence, EachAnsweredCallAppendsItsLineAndReturnsItsValue) {
    EvidenceFile file;
    std::string expected;
    for (const auto& a : answers()) {
        SCOPED_TRACE(a.what);
        // The file is compared whole after every call, so each call must append exactly its one
        // line and keep the earlier ones.
        EXPECT_EQ(a.call(), a.value);
        expected += kTag + a.line + "\n";
        EXPECT_EQ(file.text(), expected);
    }
}

TEST_F(Evidence, UnresolvedTextWritesNothing) {
    EvidenceFile file;
    // An absent text returns 0 before anything is written, unlike invalid UTF-8, which is logged.
    const std::optional<std::string> none;
    EXPECT_EQ(evidence_load_sprite(none, 1, 1), 0);
    EXPECT_EQ(evidence_load_font(none, 1), 0);
    EXPECT_EQ(evidence_cache_text(1, none), 0);
    EXPECT_EQ(evidence_replace_text(1, 1, none), 0);
    EXPECT_EQ(evidence_measure_text(1, none), 0.0f);
    EXPECT_EQ(evidence_dump_bmp(none), 0);
    EXPECT_EQ(evidence_dump_png(none), 0);
    EXPECT_EQ(file.text(), "");
}

TEST_F(Evidence, EmptyVariableFailsToOpenOnEveryCall) {
    // An empty value still turns evidence mode on, but opening the empty path fails, so each call
    // prints the error to stderr and returns 0.
    setenv("VELKOR_ASSET_EXTERN_SEAM_EVIDENCE", "", 1);
    EXPECT_TRUE(asset_evidence_mode_enabled());
    for (const auto& a : answers()) {
        SCOPED_TRACE(a.what);
        test_support::CapturedOutput printed(STDERR_FILENO);
        EXPECT_EQ(a.call(), 0.0);
        EXPECT_EQ(printed.finish(),
                  "asset extern seam recorder failed to open : No such file or directory\n");
    }
}

TEST_F(Evidence, RecorderNeedsTheVariableAndAppendsToExistingFiles) {
    unsetenv("VELKOR_ASSET_EXTERN_SEAM_EVIDENCE");
    EXPECT_FALSE(asset_evidence_mode_enabled());
    // Without the variable, the recorder refuses and returns false.
    EXPECT_FALSE(record_asset_extern_seam_call("x", std::vector<std::string>{}));

    EvidenceFile file;
    {
        // The temporary stream writes and closes the file before the recorder opens it, so the
        // check below shows appending, not truncation.
        std::ofstream(file.path()) << "kept\n";
    }
    EXPECT_TRUE(record_asset_extern_seam_call("x", std::vector<std::string>{"", "a"}));
    // The empty first field leaves two tabs in a row.
    EXPECT_EQ(file.text(), "kept\n" + kTag + "x\t\ta\n");
}

TEST_F(Evidence, NewFileIsCreatedWithReadWriteBitsUnderTheUmask) {
    EvidenceFile file;
    // Under umask 022, read-write bits 0666 become 0666 & ~022 = 0644. The old mask is restored at
    // once so that later tests are not affected.
    const mode_t old = umask(022);
    EXPECT_TRUE(record_asset_extern_seam_call("x", std::vector<std::string>{}));
    umask(old);
    struct stat info;
    ASSERT_EQ(stat(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(Evidence, HexOfEveryByteValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string hex = asset_extern_seam_text_hex(all);
    // Each byte takes two lowercase hex digits: 256 bytes give 512 characters, byte 0x7f starts at
    // offset 254, and offset 496 holds the last eight bytes.
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(0x7f * 2, 6), "7f8081");
    EXPECT_EQ(hex.substr(496), "f8f9fafbfcfdfeff");
    EXPECT_EQ(asset_extern_seam_text_hex(""), "");
}

}  // namespace
