// A host can load the module and call its C interface.
#include <atomic>
#include <cstdint>

#include "interface/module_fixture.hpp"

TEST(ModuleLoad, LoadsAndStartsWithNoGuestCallInProgress) {
    LoadedModule module;
    ASSERT_TRUE(module.loaded()) << dlerror();
    auto* count = module.get<std::atomic<std::uintptr_t>*>("guest_execution_count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->load(), 0u);
}
