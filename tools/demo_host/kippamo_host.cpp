// Demo host: loads the game module as a host program does and reports the
// interface it finds.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

const char* const kEntryPoints[] = {
    "velkor_jit_register_global_i32_ptr",   "velkor_jit_register_global_f32_ptr",
    "velkor_jit_register_global_f64_ptr",   "velkor_jit_register_global_i32_array",
    "velkor_jit_register_global_f32_array", "velkor_jit_register_global_f64_array",
    "velkor_jit_register_global_u8_array",  "velkor_jit_register_global_u16_array",
    "velkor_jit_upsert_string_literal",     "velkor_jit_clear_string_literal_table",
};

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "build/libkippamo_fenzo.so";
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    std::printf("loaded %s\n", path);
    int missing = 0;
    for (const char* name : kEntryPoints) {
        const bool found = dlsym(module, name) != nullptr;
        std::printf("  %-40s %s\n", name, found ? "found" : "MISSING");
        missing += found ? 0 : 1;
    }
    auto* count = static_cast<std::atomic<std::uintptr_t>*>(dlsym(module, "guest_execution_count"));
    if (count == nullptr) {
        std::printf("  guest_execution_count                    MISSING\n");
        ++missing;
    } else {
        std::printf("  guest_execution_count                    = %ju\n", static_cast<std::uintmax_t>(count->load()));
    }
    dlclose(module);
    return missing == 0 ? 0 : 1;
}
