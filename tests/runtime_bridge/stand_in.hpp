// Access to the stand-in graphics library from tests: the path of each built
// variant, and a handle on a loaded variant for reading the calls it recorded
// and steering its results. Opening the same path as the module shares the
// module's copy of the library, so what the module calls is what is recorded.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

inline std::string stand_in_path(const std::string& variant) {
    return std::string(VELKOR_STAND_IN_GRAPHICS_DIR) + "/" + variant + "/libvelkor_graphics.so";
}

// True when a file of that path is mapped into this process.
inline bool library_is_mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
    }
    return false;
}

class StandIn {
public:
    explicit StandIn(const std::string& variant = "full")
        : path_(stand_in_path(variant)), handle_(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
        reset();
    }
    ~StandIn() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    const std::string& path() const { return path_; }

    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        const auto count = get<std::size_t (*)()>("stand_in_call_count")();
        for (std::size_t i = 0; i < count; ++i) out.emplace_back(get<const char* (*)(std::size_t)>("stand_in_call")(i));
        return out;
    }
    void reset() const { get<void (*)()>("stand_in_reset")(); }
    void set_result(const char* symbol, double value) const {
        get<void (*)(const char*, double)>("stand_in_set_result")(symbol, value);
    }
    void set_task_loading_polls(int polls) const {
        get<void (*)(int)>("stand_in_set_task_loading_polls")(polls);
    }
    void set_release_id(const char* text) const { get<void (*)(const char*)>("stand_in_set_release_id")(text); }
    void set_build_fingerprint(const char* text) const {
        get<void (*)(const char*)>("stand_in_set_build_fingerprint")(text);
    }

    // One of the stand-in's own entries, by name.
    template <class F>
    F get(const char* name) const {
        void* address = handle_ == nullptr ? nullptr : dlsym(handle_, name);
        if (address == nullptr) ADD_FAILURE() << "stand-in lacks " << name;
        return reinterpret_cast<F>(address);
    }

private:
    std::string path_;
    void* handle_;
};
