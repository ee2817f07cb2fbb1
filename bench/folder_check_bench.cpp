// What judging a host's folders costs at its start: each folder from "/"
// opened and judged step by step, the missing ones made, and a file made and
// removed in the last (the preference root and the game's folder, the output
// folder), and the judging alone, which the window host does before the
// game's main.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tools/host_common/checked_folders.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh folder in the system's temporary folder, removed afterwards.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "folder check bench XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs one check per iteration, on folders in a fresh folder.
template <typename Check>
void run_checks(benchmark::State& state, const Check& check) {
    const BenchFolder folder;
    for (auto _ : state) {
        host::FolderCheck checked = check(folder.path());
        if (!checked.folder) state.SkipWithError(checked.why.c_str());
        benchmark::DoNotOptimize(checked);
    }
}

host::FolderCheck preference_folder(const fs::path& in, bool make) {
    return host::check_preference_folder((in / "share/VelkorLang").string(), host::kGameNamespace, make);
}

void BM_PreferenceFolderMadeAndProbed(benchmark::State& state) {
    run_checks(state, [](const fs::path& in) { return preference_folder(in, true); });
}
BENCHMARK(BM_PreferenceFolderMadeAndProbed);

void BM_PreferenceFolderJudged(benchmark::State& state) {
    // Made once first, as the window host finds it on a second start.
    const BenchFolder folder;
    preference_folder(folder.path(), true);
    run_checks(state, [&folder](const fs::path&) { return preference_folder(folder.path(), false); });
}
BENCHMARK(BM_PreferenceFolderJudged);

void BM_OutputFolderMadeAndProbed(benchmark::State& state) {
    run_checks(state, [](const fs::path& in) {
        return host::check_output_folder((in / "checkout/build/session").string(), true);
    });
}
BENCHMARK(BM_OutputFolderMadeAndProbed);

}  // namespace
