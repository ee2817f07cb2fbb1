// Loads the built module as a host does and resolves its exports.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "support/saved_environment.hpp"
#include "velkor/hot_reload.hpp"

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

// A fixture for tests that store into the loaded module's guest storage. Once
// loaded, the module stays for the life of the process, so each test starts,
// and leaves, that storage as a new process has it (no registrations, owned
// storage, fallback values or string literals), through the module's own
// exports; host storage that a test registers lives on its stack. The
// environment is put back as it was too.
class FreshModuleStorage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.loaded()) << dlerror();
        clear_storage();
    }
    void TearDown() override { clear_storage(); }

    LoadedModule module_;

private:
    void clear_storage() const {
        if (!module_.loaded()) return;
        const auto clear_registered = module_.get<void (*)()>("_ZN6velkor30clear_registered_global_memoryEv");
        const auto restore = module_.get<void (*)(const velkor::JitRuntimeSnapshot&)>(
            "_ZN6velkor25restore_jit_runtime_stateERKNS_18JitRuntimeSnapshotE");
        const auto clear_literals = module_.get<void (*)()>("velkor_jit_clear_string_literal_table");
        if (clear_registered != nullptr) clear_registered();
        // An empty snapshot leaves the fallback tables empty.
        if (restore != nullptr) restore(velkor::JitRuntimeSnapshot{});
        if (clear_literals != nullptr) clear_literals();
    }

    test_support::SavedEnvironment environment_;
};
