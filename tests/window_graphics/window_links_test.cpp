// The window library's web address opener: it hands the address to xdg-open
// on PATH and says, in one line naming the address, when there is none or it
// fails, so that a grown-up past the gate learns why no browser came. Each
// row runs in a process of its own, with PATH naming only a folder of the
// test's that holds the row's xdg-open, or none.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/captured_output.hpp"
#include "support/own_process.hpp"
#include "support/temporary_folder.hpp"
#include "window_library.hpp"

namespace {

namespace fs = std::filesystem;
using window_test::WindowLibrary;

constexpr const char* kAddress = "https://example.org/kippamo-fenzo";

struct Opener {
    const char* name;
    const char* script;  // the xdg-open on PATH; none when null
    int result;
    const char* said;  // the one line on standard error; none when empty
};

void PrintTo(const Opener& opener, std::ostream* out) { *out << opener.name; }

class WindowLinks : public ::testing::TestWithParam<Opener> {};

// All of it in the child: a child started anew runs the test from its start,
// and what it made before the body would outlive its quick exit.
TEST_P(WindowLinks, AnAddressThatCannotBeOpenedIsNamedInOneLine) {
    const Opener& row = GetParam();
    test_support::in_own_process([&] {
        const test_support::TemporaryFolder folder{"window links test"};
        const fs::path bin = folder.path() / "bin";
        fs::create_directory(bin);
        if (row.script != nullptr) {
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << row.script << "\n";
            fs::permissions(bin / "xdg-open", fs::perms(0755));
        }
        setenv("PATH", bin.c_str(), 1);
        const auto open = WindowLibrary::get().entry<int (*)(const std::uint8_t*, int)>("velkor_open_external_url");
        test_support::CapturedOutput errors(STDERR_FILENO);
        const std::string address = kAddress;
        EXPECT_EQ(open(reinterpret_cast<const std::uint8_t*>(address.data()), static_cast<int>(address.size())),
                  row.result);
        const std::string said = errors.finish();
        if (row.said[0] == '\0') {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said, std::string("window graphics: cannot open the web address ") + kAddress + ": " +
                                row.said + "\n");
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Openers, WindowLinks,
    ::testing::Values(Opener{"NoOpener", nullptr, 0, "no xdg-open on PATH to open it with"},
                      Opener{"AFailingOpener", "echo 'xdg-open: no method available' >&2; exit 3", 0,
                             "xdg-open ended with status 3"},
                      Opener{"AWorkingOpener", "exit 0", 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
