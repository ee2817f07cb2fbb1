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

void BM_PreferenceFolderMadeAndProbed(benchmark::State& state) {
    const BenchFolder folder;
    const std::string root = (folder.path() / "share/VelkorLang").string();
    for (auto _ : state) {
        host::FolderCheck check = host::check_preference_folder(root, host::kGameNamespace, true);
        if (!check.folder) state.SkipWithError(check.why.c_str());
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(BM_PreferenceFolderMadeAndProbed);

void BM_PreferenceFolderJudged(benchmark::State& state) {
    const BenchFolder folder;
    const std::string root = (folder.path() / "share/VelkorLang").string();
    host::check_preference_folder(root, host::kGameNamespace, true);
    for (auto _ : state) {
        host::FolderCheck check = host::check_preference_folder(root, host::kGameNamespace, false);
        if (!check.folder) state.SkipWithError(check.why.c_str());
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(BM_PreferenceFolderJudged);

void BM_OutputFolderMadeAndProbed(benchmark::State& state) {
    const BenchFolder folder;
    const std::string out = (folder.path() / "checkout/build/session").string();
    for (auto _ : state) {
        host::FolderCheck check = host::check_output_folder(out, true);
        if (!check.folder) state.SkipWithError(check.why.c_str());
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(BM_OutputFolderMadeAndProbed);

}  // namespace
