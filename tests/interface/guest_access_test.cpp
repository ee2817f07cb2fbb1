// A host registers storage through the module's exports and reads it back
// through the guest loads, as compiled guest code does.
#include <cstdint>

#include "interface/module_fixture.hpp"

class GuestAccessExports : public FreshModuleStorage {};

// Ids 1, 2 and 3 are used for three different kinds of storage: an i32 pointer, a u8 array and a
// string literal.
TEST_F(GuestAccessExports, RegisteredValuesReadBackThroughTheLoads) {
    auto register_i32 = module_.get<void (*)(std::int32_t, std::int32_t*)>("velkor_jit_register_global_i32_ptr");
    auto register_u8 = module_.get<void (*)(std::int32_t, std::int32_t, std::uint8_t*, std::int32_t)>(
        "velkor_jit_register_global_u8_array");
    auto upsert = module_.get<void (*)(std::int32_t, const char*)>("velkor_jit_upsert_string_literal");
    auto load = module_.get<std::int32_t (*)(std::int32_t)>("velkor_jit_global_i32_load");
    auto store = module_.get<void (*)(std::int32_t, std::int32_t)>("velkor_jit_global_i32_store");
    auto element = module_.get<std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t)>(
        "velkor_jit_global_i32_array_load");
    auto collection = module_.get<std::int32_t (*)(std::int32_t, std::int32_t)>("velkor_jit_collection_i32_load");
    auto copy_u8 = module_.get<void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(
        "velkor_jit_sys_memcpy_u8");
    ASSERT_FALSE(HasFailure()) << "an export is missing";

    std::int32_t score = 41;
    // The load reads through the registered pointer, and the store writes through it, so the
    // host's own variable changes to 42.
    register_i32(1, &score);
    EXPECT_EQ(load(1), 41);
    store(1, 42);
    EXPECT_EQ(score, 42);

    std::uint8_t bytes[4] = {};
    register_u8(2, 0, bytes, 4);
    upsert(3, "hi");
    // Bytes are copied from the literal with id 3 into the array with id 2. The element loads that
    // follow read them back as i32 values. element(3, 0, 1) reads the literal itself through the
    // same load.
    copy_u8(2, 0, 3, 0, 4);
    EXPECT_EQ(element(2, 0, 0), 'h');
    EXPECT_EQ(element(2, 0, 1), 'i');
    EXPECT_EQ(element(3, 0, 1), 'i');
    EXPECT_EQ(collection(3, 1), 2);
}
