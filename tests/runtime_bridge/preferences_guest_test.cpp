// The guest preference functions: string handles in, guest arrays out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/common/fnv1a.hpp"
#include "runtime/runtime_bridge/preferences.hpp"
#include "runtime_bridge/preferences_test_dir.hpp"
#include "velkor/guest_storage.h"
#include "velkor/preferences.h"

namespace velkor {
namespace {

// Tests the guest-facing preference calls, which take name handles for namespace, key and text,
// registered as string literals or held in utf8 guest arrays, and read or write files under a
// per-test storage root. The fixture points the root at the test directory, registers the three
// literal handles and registers dest_ as an 8-slot guest array filled with -1, so a text load's
// writes can be seen slot by slot. Integer saves answer 1 or 0 and loads answer the stored value
// or the given default. Text loads answer the number of bytes copied or -1.
constexpr std::int32_t kNamespace = name_id("lit.namespace");
constexpr std::int32_t kVoiceVolume = name_id("lit.voice_volume");
constexpr std::int32_t kName = name_id("lit.name");
// This handle is never registered by the shown code, so as a namespace or key a load falls back to
// its default and a save answers 0.
constexpr std::int32_t kUnknown = name_id("no such handle");

class GuestPreferences : public PreferenceDir {
protected:
    void SetUp() override {
        PreferenceDir::SetUp();
        // Saves must land in dir_, because the checks below read files under dir_ through
        // contents() and names_in().
        set_preference_storage_root(dir_);
        velkor_jit_upsert_string_literal(kNamespace, "kippamo_fenzo");
        velkor_jit_upsert_string_literal(kVoiceVolume, "voice_volume");
        velkor_jit_upsert_string_literal(kName, "name");
        // The guest array under kDest is dest_ itself with room for 8, so a text load into kDest
        // writes straight into dest_'s slots.
        velkor_jit_register_global_i32_array(kDest, 0, dest_, 8);
    }
    // Makes a literal text handle.
    static std::int32_t text(const char* value) {
        // The handle is the hash of the text, so calling text("a.b") on two lines gives one handle
        // and the save and load below refer to the same key.
        const std::int32_t id = name_id(value);
        velkor_jit_upsert_string_literal(id, value);
        return id;
    }

    static constexpr std::int32_t kDest = name_id("dest");
    // Slots a load did not write keep -1.
    std::int32_t dest_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

TEST_F(GuestPreferences, IntegersAreSavedAndLoadedByHandle) {
    EXPECT_EQ(velkor_jit_storage_save_i32(kNamespace, kVoiceVolume, 80), 1);
    // An integer is stored as decimal text ending in a newline, in <namespace>/<key>.i32.
    EXPECT_EQ(contents(dir_ / "kippamo_fenzo" / "voice_volume.i32"), "80\n");
    // Only the final file remains, so no temporary file is left after the save.
    EXPECT_EQ(names_in(dir_ / "kippamo_fenzo"), std::set<std::string>{"voice_volume.i32"});
    EXPECT_EQ(velkor_jit_storage_load_i32(kNamespace, kVoiceVolume, 5), 80);

    // A utf8 buffer serves as a name as well as a literal does.
    const std::int32_t buffer = name_id("key_buffer");
    const char key[] = "voice_volume";
    // Stores the 12 characters of "voice_volume" one per i32 element and leaves out the
    // terminating zero; the next line sets the length slot (index 1) to 12.
    for (int i = 0; i < 12; ++i) velkor_jit_global_i32_array_store(buffer, 0, i, key[i]);
    velkor_jit_collection_i32_store(buffer, 1, 12);
    EXPECT_EQ(velkor_jit_storage_load_i32(kNamespace, buffer, 5), 80);

    EXPECT_EQ(velkor_jit_storage_load_i32(kUnknown, kVoiceVolume, 5), 5);
    EXPECT_EQ(velkor_jit_storage_load_i32(kNamespace, kUnknown, 5), 5);
    EXPECT_EQ(velkor_jit_storage_save_i32(kUnknown, kVoiceVolume, 1), 0);
    // A key containing a dot is refused, and the load below finds no value and answers its default
    // of 5.
    EXPECT_EQ(velkor_jit_storage_save_i32(kNamespace, text("a.b"), 1), 0);
    EXPECT_EQ(velkor_jit_storage_load_i32(kNamespace, text("a.b"), 5), 5);
}

TEST_F(GuestPreferences, TextLoadFillsTheDestinationOnlyWhenItFits) {
    ASSERT_EQ(velkor_jit_storage_save_ascii(kNamespace, kName, text("Hello"), 5), 1);
    // "Hello" needs 5 slots, so a capacity of 0 or 4 answers -1 and writes no slot.
    EXPECT_EQ(velkor_jit_storage_load_ascii(kNamespace, kName, kDest, 0), -1);
    EXPECT_EQ(velkor_jit_storage_load_ascii(kNamespace, kName, kDest, 4), -1);
    EXPECT_EQ(dest_[0], -1);  // nothing stored
    // A capacity of exactly 5 fits. Slots 0 to 4 get the characters and slots 5 to 7 keep -1.
    EXPECT_EQ(velkor_jit_storage_load_ascii(kNamespace, kName, kDest, 5), 5);
    const std::int32_t expected[8] = {'H', 'e', 'l', 'l', 'o', -1, -1, -1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dest_[i], expected[i]) << i;
    EXPECT_EQ(velkor_jit_collection_i32_load(kDest, 1), 0);  // .length untouched

    write(dir_ / "kippamo_fenzo" / "tabbed.ascii", "a\tb");
    // The file exists but holds a tab, and the load rejects it the same way it rejects a missing
    // file.
    EXPECT_EQ(velkor_jit_storage_load_ascii(kNamespace, text("tabbed"), kDest, 8), -1);
    EXPECT_EQ(velkor_jit_storage_load_ascii(kNamespace, text("missing"), kDest, 8), -1);
    EXPECT_EQ(velkor_jit_storage_load_ascii(kUnknown, kName, kDest, 8), -1);
}

TEST_F(GuestPreferences, TextSaveWritesTheFirstLenBytes) {
    struct Case {
        const char* value;
        std::int32_t len;
        std::int32_t result;
        const char* file;  // null: the earlier content stays
    };
    // A len past the value's 5 bytes, or a negative len, fails. A len of 0 writes an empty file. A
    // len of 3 on "Hi\nthere" takes in the newline and fails, and two non-ASCII bytes also fail.
    // Each failure leaves the file as it was.
    const Case cases[] = {
        {"Hello", 5, 1, "Hello"},
        {"Hello", 0, 1, ""},
        {"Hello", 6, 0, nullptr},
        {"Hello", -1, 0, nullptr},
        {"Hi\nthere", 2, 1, "Hi"},  // the newline lies beyond len
        {"Hi\nthere", 3, 0, nullptr},
        {"caf\xc3\xa9", 5, 0, nullptr},
    };
    const fs::path file = dir_ / "kippamo_fenzo" / "name.ascii";
    // current follows the expected file: a case with a file value replaces it, and a failing case
    // leaves it.
    std::string current = "before";
    write(file, current);
    for (const auto& c : cases) {
        EXPECT_EQ(velkor_jit_storage_save_ascii(kNamespace, kName, text(c.value), c.len), c.result) << c.value;
        if (c.file != nullptr) current = c.file;
        EXPECT_EQ(contents(file), current) << c.value << " " << c.len;
    }
    // An unregistered text handle fails even when len is 0.
    EXPECT_EQ(velkor_jit_storage_save_ascii(kNamespace, kName, kUnknown, 0), 0);
}

}  // namespace
}  // namespace velkor
