// A host loads the module, points the preference root at a directory through
// the environment, and guest code saves and loads a preference by literal
// handles through the module's exports.
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "interface/module_fixture.hpp"
#include "support/temporary_folder.hpp"

class PlatformExports : public FreshModuleStorage {};

TEST_F(PlatformExports, PreferenceRoundTripThroughTheModule) {
    const test_support::TemporaryFolder dir("prefs-iface");
    ASSERT_FALSE(dir.path().empty());
    setenv("VELKOR_STORAGE_DIR", dir.path().c_str(), 1);

    auto upsert = module_.get<void (*)(std::int32_t, const char*)>("velkor_jit_upsert_string_literal");
    auto save = module_.get<std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t)>("velkor_jit_storage_save_i32");
    auto load = module_.get<std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t)>("velkor_jit_storage_load_i32");
    ASSERT_FALSE(HasFailure()) << "an export is missing";
    upsert(1, "kippamo_fenzo");
    upsert(2, "voice_volume");

    EXPECT_EQ(load(1, 2, 7), 7);
    EXPECT_EQ(save(1, 2, 80), 1);
    EXPECT_EQ(load(1, 2, 7), 80);
    std::ifstream file(dir.path() / "kippamo_fenzo/voice_volume.i32", std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "80\n");
}
