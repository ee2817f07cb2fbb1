// The assets function table: loaded once per process from the first runtime library candidate.
#include "runtime/runtime_bridge/assets_api.hpp"

#include <atomic>
#include <utility>

#include "runtime/runtime_bridge/library_identity.hpp"

namespace velkor {

namespace {

std::atomic<bool> LOAD_STARTED{false};

}  // namespace

Result<VelkorGraphicsAssetsApi> VelkorGraphicsAssetsApi::load(const std::string& path) {
    auto library = Library::load(path);
    if (!library) return Err(library.error());
    return from_library(std::move(*library), path);
}

Result<VelkorGraphicsAssetsApi> VelkorGraphicsAssetsApi::from_library(Library library, const std::string& path) {
    if (auto abi = verify_graphics_runtime_abi(library, path); !abi) return Err(abi.error());
    VelkorGraphicsAssetsApi table{std::move(library)};
    TableResolver resolver(table.library);
    VELKOR_GRAPHICS_ASSETS_ENTRIES(VELKOR_TABLE_RESOLVE)
    if (!resolver.error().empty()) return Err(resolver.error());  // the table, and its library, close here
    return table;
}

Result<VelkorGraphicsAssetsApi> VelkorGraphicsAssetsApi::load_default() {
    return load_first_candidate<VelkorGraphicsAssetsApi>(load, from_library, kAssetsApiNotFound);
}

Result<const VelkorGraphicsAssetsApi*> graphics_assets_api() {
    // Loaded once; never replaced and never freed, so its library stays open.
    static const auto* API = [] {
        LOAD_STARTED.store(true);
        return new Result<VelkorGraphicsAssetsApi>(VelkorGraphicsAssetsApi::load_default());
    }();
    if (!API->ok()) return Err(API->error());
    return &API->value();
}

bool graphics_assets_api_load_started() { return LOAD_STARTED.load(); }

}  // namespace velkor
