// The headless host played in this process, as the launcher plays it: the
// module and the host core are loaded and a fixed session of steps is run,
// keeping what the host printed (in memory, so that a test whose process the
// host's stop ends leaves no file behind).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless/host_test_dir.hpp"
#include "support/captured_output.hpp"
#include "support/saved_environment.hpp"
#include "tools/headless_host/options.hpp"

struct Played {
    int status = -1;
    std::string output;
};

class InProcessHost : public HostTestDir {
protected:
    void SetUp() override {
        HostTestDir::SetUp();
        out = dir / "session";
        setenv("VELKOR_STORAGE_DIR", (dir / "preferences").c_str(), 1);
    }

    // Has the host make its fresh preference folder in this test's folder.
    void fresh_preferences() const {
        setenv("VELKOR_STORAGE_DIR", "", 1);
        setenv("TMPDIR", dir.c_str(), 1);
    }

    // Plays the steps into `folder`, keeping what the host printed; `every`
    // is --every's count.
    Played play(const std::vector<headless::Step>& steps, long every = 0) const { return play_into(out, steps, every); }
    Played play_into(const std::filesystem::path& folder, const std::vector<headless::Step>& steps,
                     long every = 0) const {
        Played played;
        void* module = dlopen(VELKOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module, nullptr) << dlerror();
        void* core = dlopen(VELKOR_HEADLESS_CORE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(core, nullptr) << dlerror();
        if (module == nullptr || core == nullptr) return played;
        const auto run = reinterpret_cast<headless::RunStepsFunction>(dlsym(core, headless::kRunStepsSymbol));
        EXPECT_NE(run, nullptr);
        if (run == nullptr) return played;
        headless::Options options;
        options.exe_dir = exe_dir.string();
        options.module = VELKOR_MODULE_PATH;
        options.out = folder.string();
        options.assets = VELKOR_ASSET_ROOT;
        options.every = every;
        test_support::CapturedOutput printed;
        played.status = run(&options, module, steps.data(), steps.size());
        played.output = printed.finish();
        return played;
    }

    test_support::SavedEnvironment environment;
    std::filesystem::path out;
    // Where the host's program lies, and its build's runtime library below it.
    std::filesystem::path exe_dir = std::filesystem::path(VELKOR_HEADLESS_HOST).parent_path();
};
