// Demo host: loads the game module as a host program does, binds the game's
// state and reports what a host can reach through the exported interface.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/common/fnv1a.hpp"

namespace {

struct Module {
    void* handle;
    int missing = 0;

    template <class T>
    T get(const char* name) {
        void* address = dlsym(handle, name);
        if (address == nullptr) {
            std::printf("  %-44s MISSING\n", name);
            ++missing;
        }
        return reinterpret_cast<T>(address);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "build/libkippamo_fenzo.so";
    Module module{dlopen(path, RTLD_NOW | RTLD_LOCAL)};
    if (module.handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    std::printf("loaded %s\n", path);

    auto* count = module.get<std::atomic<std::uintptr_t>*>("guest_execution_count");
    auto bind = module.get<void (*)()>("velkor_aot_bind_runtime_globals");
    auto collection_load = module.get<std::int32_t (*)(std::int32_t, std::int32_t)>("velkor_jit_collection_i32_load");
    auto snapshot_size = module.get<std::int32_t (*)()>("velkor_replay_state_snapshot_size");
    auto snapshot_write = module.get<std::int32_t (*)(std::uint8_t*, std::int32_t)>("velkor_replay_state_snapshot_write");
    auto snapshot_restore =
        module.get<std::int32_t (*)(const std::uint8_t*, std::int32_t)>("velkor_replay_state_snapshot_restore");
    if (module.missing != 0) return 1;

    std::printf("guest calls in progress: %ju\n", static_cast<std::uintmax_t>(count->load()));
    bind();
    std::printf("bound the game's globals and string literals\n");

    // Collections report their capacity (selector 2) by name id; a literal id
    // reports its text length (selector 1).
    for (const char* name : {"text_runs", "sprites", "bubble_sprites", "game.options"}) {
        std::printf("  %-16s capacity %d\n", name, collection_load(velkor::name_id(name), 2));
    }
    for (const char* literal : {"VISIT OUR WEBSITE", "HOLD TO OPEN WEBSITE"}) {
        std::printf("  literal \"%s\" length %d\n", literal, collection_load(velkor::name_id(literal), 1));
    }

    const std::int32_t size = snapshot_size();
    std::vector<std::uint8_t> snapshot(static_cast<std::size_t>(size));
    const std::int32_t written = snapshot_write(snapshot.data(), size);
    const std::int32_t restored = snapshot_restore(snapshot.data(), size);
    std::printf("replay snapshot: %d bytes, written %d, restored %d\n", size, written, restored);

    dlclose(module.handle);
    return written == size && restored == size ? 0 : 1;
}
