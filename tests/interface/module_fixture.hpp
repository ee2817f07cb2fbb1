// Loads the built module as a host does and resolves its exports.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

class LoadedModule {
public:
    LoadedModule() : handle_(dlopen(VELKOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedModule() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return handle_ != nullptr; }

    template <class T>
    T get(const char* name) const {
        void* address = dlsym(handle_, name);
        EXPECT_NE(address, nullptr) << "missing export " << name;
        return reinterpret_cast<T>(address);
    }

private:
    void* handle_;
};
