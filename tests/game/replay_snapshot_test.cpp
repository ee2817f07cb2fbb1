// The replay snapshot: its exact byte layout, the argument checks and the
// round trip through write and restore.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/replay_snapshot.hpp"
#include "game_fixture.hpp"
#include "velkor/game.h"
#include "runtime/guest_storage/registry.hpp"

namespace velkor::game_state {
namespace {

// The record's total length in bytes. It is where the last row ends: 19831 + 48.
constexpr std::int32_t kSize = 19879;

// I32 and F32 rows take 4 little-endian bytes per element and Flag rows take 1 byte. Reserved rows
// have no storage: they are written as zeros and ignored on restore.
enum class Type { I32, F32, Flag, Reserved };

// One field of the record. bytes is the element count times the element width, and name is the
// registry path, with a last ".part" naming a field of a record array.
struct Row {
    std::size_t offset;
    std::size_t bytes;
    Type type;
    const char* name;
};

// Every field of the record, in order.
const Row kRows[] = {
        {0, 1, Type::Flag, "assets_loaded"},
        {1, 1, Type::Flag, "audio_ready"},
        {2, 4, Type::I32, "audio_samples.length"},
        {6, 4, Type::I32, "audio_samples.max_length"},
        {10, 4, Type::I32, "bubble_sprites.length"},
        {14, 4, Type::I32, "bubble_sprites.max_length"},
        {18, 4, Type::I32, "celebration_font"},
        {22, 4, Type::I32, "celebration_runs.length"},
        {26, 4, Type::I32, "celebration_runs.max_length"},
        {30, 4, Type::I32, "game.audio_event"},
        {34, 4, Type::I32, "game.audio_event_revision"},
        {38, 4, Type::I32, "game.color_count"},
        {42, 4, Type::I32, "game.easy_help_stage"},
        {46, 4, Type::I32, "game.easy_help_ticks"},
        {50, 4, Type::Reserved, ""},
        {54, 4, Type::I32, "game.goal"},
        {58, 4, Type::I32, "game.level"},
        {62, 4, Type::Reserved, ""},
        {66, 4, Type::I32, "game.matches_remaining"},
        {70, 4, Type::I32, "game.max_number"},
        {74, 4, Type::I32, "game.option_count"},
        {78, 4, Type::I32, "game.options.length"},
        {82, 4, Type::I32, "game.options.max_length"},
        {86, 1, Type::Flag, "game.parent_gate_authorized"},
        {87, 4, Type::I32, "game.parent_gate_hold_ticks"},
        {91, 4, Type::I32, "game.parent_gate_reason"},
        {95, 4, Type::I32, "game.parent_gate_return_screen"},
        {99, 4, Type::I32, "game.phase"},
        {103, 4, Type::I32, "game.phase_ticks"},
        {107, 4, Type::I32, "game.pointer_consumed_count"},
        {111, 4, Type::I32, "game.prompt_replays"},
        {115, 4, Type::Reserved, ""},
        {119, 1, Type::Reserved, ""},
        {120, 4, Type::I32, "game.rng_state"},
        {124, 4, Type::I32, "game.rounds_completed"},
        {128, 4, Type::I32, "game.screen"},
        {132, 1, Type::Flag, "game.settings_open"},
        {133, 4, Type::I32, "game.shake_index"},
        {137, 4, Type::I32, "game.shake_ticks"},
        {141, 4, Type::I32, "game.shape_count"},
        {145, 4, Type::I32, "game.shuffle_from.length"},
        {149, 4, Type::I32, "game.shuffle_from.max_length"},
        {153, 1, Type::Flag, "game.shuffle_on_mistake"},
        {154, 4, Type::I32, "game.shuffle_revision"},
        {158, 4, Type::I32, "game.shuffle_ticks"},
        {162, 4, Type::I32, "game.target.color"},
        {166, 1, Type::Flag, "game.target.matched"},
        {167, 4, Type::I32, "game.target.number"},
        {171, 4, Type::I32, "game.target.shape"},
        {175, 4, Type::I32, "game.tick_count"},
        {179, 4, Type::I32, "game.tutorial_completion_revision"},
        {183, 1, Type::Flag, "game.tutorial_exit_confirm"},
        {184, 4, Type::I32, "game.tutorial_hint_stage"},
        {188, 4, Type::I32, "game.tutorial_instruction_audio"},
        {192, 1, Type::Flag, "game.tutorial_instruction_pending"},
        {193, 4, Type::I32, "game.tutorial_instruction_wait_ticks"},
        {197, 4, Type::I32, "game.tutorial_pending_audio_revision"},
        {201, 4, Type::I32, "game.tutorial_round"},
        {205, 4, Type::I32, "game.tutorial_status"},
        {209, 4, Type::I32, "game.tutorial_step"},
        {213, 4, Type::I32, "game.tutorial_step_ticks"},
        {217, 4, Type::I32, "game.voice_volume"},
        {221, 4, Type::I32, "number_font"},
        {225, 4, Type::I32, "number_runs.length"},
        {229, 4, Type::I32, "number_runs.max_length"},
        {233, 4, Type::I32, "presented_audio_revision"},
        {237, 4, Type::I32, "prompt_audio_assets.length"},
        {241, 4, Type::I32, "prompt_audio_assets.max_length"},
        {245, 1, Type::Flag, "prompt_audio_loaded"},
        {246, 4, Type::I32, "prompt_audio_voice"},
        {250, 4, Type::I32, "saved_tutorial_completion_revision"},
        {254, 4, Type::I32, "shuffle_remaining.length"},
        {258, 4, Type::I32, "shuffle_remaining.max_length"},
        {262, 4, Type::I32, "sprites.length"},
        {266, 4, Type::I32, "sprites.max_length"},
        {270, 4, Type::I32, "text_runs.length"},
        {274, 4, Type::I32, "text_runs.max_length"},
        {278, 4, Type::I32, "title_font"},
        {282, 4, Type::I32, "title_runs.length"},
        {286, 4, Type::I32, "title_runs.max_length"},
        {290, 4, Type::I32, "ui_font"},
        {294, 16384, Type::F32, "audio_samples"},
        {16678, 16, Type::I32, "bubble_sprites.height"},
        {16694, 16, Type::I32, "bubble_sprites.sprite_ref"},
        {16710, 16, Type::I32, "bubble_sprites.width"},
        {16726, 8, Type::I32, "celebration_runs.font"},
        {16734, 8, Type::I32, "celebration_runs.handle"},
        {16742, 8, Type::F32, "celebration_runs.height"},
        {16750, 8, Type::F32, "celebration_runs.width"},
        {16758, 36, Type::I32, "game.options.color"},
        {16794, 9, Type::Flag, "game.options.matched"},
        {16803, 36, Type::I32, "game.options.number"},
        {16839, 36, Type::I32, "game.options.shape"},
        {16875, 36, Type::I32, "game.shuffle_from"},
        {16911, 124, Type::I32, "number_runs.font"},
        {17035, 124, Type::I32, "number_runs.handle"},
        {17159, 124, Type::F32, "number_runs.height"},
        {17283, 124, Type::F32, "number_runs.width"},
        {17407, 60, Type::I32, "prompt_audio_assets.handle"},
        {17467, 60, Type::I32, "prompt_audio_assets.request"},
        {17527, 60, Type::I32, "prompt_audio_assets.state"},
        {17587, 36, Type::I32, "shuffle_remaining"},
        {17623, 128, Type::I32, "sprites.height"},
        {17751, 128, Type::I32, "sprites.sprite_ref"},
        {17879, 128, Type::I32, "sprites.width"},
        {18007, 420, Type::I32, "text_runs.font"},
        {18427, 420, Type::I32, "text_runs.handle"},
        {18847, 420, Type::F32, "text_runs.height"},
        {19267, 420, Type::F32, "text_runs.width"},
        {19687, 48, Type::I32, "title_runs.font"},
        {19735, 48, Type::I32, "title_runs.handle"},
        {19783, 48, Type::F32, "title_runs.height"},
        {19831, 48, Type::F32, "title_runs.width"},
};

// These arrays are registered under their whole name, unlike record-array fields such as
// "text_runs.font", whose name splits at the last dot.
bool is_plain_array(const std::string& name) {
    return name == "audio_samples" || name == "game.shuffle_from" || name == "shuffle_remaining";
}

// The storage of a row, found by id through the registry after binding.
struct Storage {
    std::uint8_t* address;
    std::size_t count;
};

// Looks up a row's live storage. Flags count 1 byte per element in the record and 4 otherwise. For
// example, "text_runs.font" has 420 bytes, giving 105 elements looked up as path "text_runs" with
// the field "font". Scalars and plain arrays use the whole name with field 0. Flags are looked up
// as I32, so each flag occupies a full 32-bit word in memory. A failed lookup or a wrong length
// fails the test, and a failed lookup returns a null address.
Storage storage_of(const Row& row) {
    const std::string name = row.name;
    const std::size_t width = row.type == Type::Flag ? 1 : 4;
    const std::size_t count = row.bytes / width;
    std::string path = name;
    std::int32_t field = 0;
    if (count > 1 && !is_plain_array(name)) {
        const auto dot = name.rfind('.');
        path = name.substr(0, dot);
        field = name_id(name.substr(dot + 1));
    }
    const JitStorageKind kind = row.type == Type::F32 ? JitStorageKind::F32 : JitStorageKind::I32;
    auto bound = registered_storage(kind, name_id(path), field);
    EXPECT_TRUE(bound.ok()) << name;
    if (!bound.ok()) return {nullptr, 0};
    EXPECT_EQ(bound->length, count) << name;
    return {reinterpret_cast<std::uint8_t*>(bound->address), count};
}

// A value that differs per row and element and has distinct bytes, so a misplaced element or a
// swapped byte order shows. Row 0, element 1 gives 0x01020304 + 0x10001 = 0x01030305. Using row +
// 1 keeps row 0 from being all zeros, and the product wraps modulo 2^32.
std::int32_t pattern(std::size_t row, std::size_t element) {
    return static_cast<std::int32_t>(0x01020304u * (row + 1) + 0x10001u * element);
}

// Fills every saved global with a value unique to its row and element; flags
// get 0, 5 and -1 in turn.
void fill_saved_state(std::size_t salt) {
    // salt shifts both the flag cycle and the patterns, so fill_saved_state(7) gives a state
    // different from fill_saved_state(0). F32 rows are written as raw int32 bits, because the
    // tests compare them only as bytes.
    for (std::size_t r = 0; r < std::size(kRows); ++r) {
        const Row& row = kRows[r];
        if (row.type == Type::Reserved) continue;
        const Storage s = storage_of(row);
        if (s.address == nullptr) continue;
        auto* values = reinterpret_cast<std::int32_t*>(s.address);
        for (std::size_t e = 0; e < s.count; ++e) {
            if (row.type == Type::Flag) {
                const std::int32_t flags[] = {0, 5, -1};
                // 5 and -1 are nonzero, so writing must fold every nonzero flag to 1.
                values[e] = flags[(e + r + salt) % 3];
            } else {
                values[e] = pattern(r + salt, e);
            }
        }
    }
}

class ReplaySnapshot : public game::testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        velkor_aot_bind_runtime_globals();
    }
};

// The rows must tile the record with no gap or overlap, and the exported size must agree with
// kSize.
TEST_F(ReplaySnapshot, RowsCoverTheRecordWithoutGaps) {
    std::size_t next = 0;
    for (const auto& row : kRows) {
        EXPECT_EQ(row.offset, next) << row.name;
        next = row.offset + row.bytes;
    }
    EXPECT_EQ(next, static_cast<std::size_t>(kSize));
    EXPECT_EQ(velkor_replay_state_snapshot_size(), kSize);
}

TEST_F(ReplaySnapshot, EveryFieldIsWrittenAtItsOffset) {
    fill_saved_state(0);
    // The buffer is prefilled with 0xAA so any byte the write skips shows. A reserved byte must
    // come out as 0 rather than 0xAA.
    std::vector<std::uint8_t> record(kSize, 0xAA);
    ASSERT_EQ(velkor_replay_state_snapshot_write(record.data(), kSize), kSize);
    for (std::size_t r = 0; r < std::size(kRows); ++r) {
        const Row& row = kRows[r];
        const std::uint8_t* at = record.data() + row.offset;
        if (row.type == Type::Reserved) {
            for (std::size_t b = 0; b < row.bytes; ++b) EXPECT_EQ(at[b], 0) << "reserved at " << row.offset;
            continue;
        }
        const Storage s = storage_of(row);
        const auto* values = reinterpret_cast<const std::int32_t*>(s.address);
        for (std::size_t e = 0; e < s.count; ++e) {
            if (row.type == Type::Flag) {
                // A flag is saved as a single byte, 1 for any nonzero value.
                EXPECT_EQ(at[e], values[e] != 0 ? 1 : 0) << row.name << "[" << e << "]";
                continue;
            }
            const std::int32_t v = values[e];
            // The expected 4 bytes, lowest first, independent of the host's byte order.
            const std::uint8_t le[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                        static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
            EXPECT_EQ(std::memcmp(at + 4 * e, le, 4), 0) << row.name << "[" << e << "]";
        }
    }
}

TEST_F(ReplaySnapshot, BooleanIsSavedAsOneByteAndRestoredAsOne) {
    // Out-of-range flag values go in: 5 for the scalar and -7 for the last element of
    // options.matched. Their record offsets are 132 and 16794 + 8.
    velkor_state_scalar__game__settings_open = 5;
    velkor_state_array__game__options__matched[8] = -7;
    std::vector<std::uint8_t> record(kSize);
    ASSERT_EQ(velkor_replay_state_snapshot_write(record.data(), kSize), kSize);
    EXPECT_EQ(record[132], 1);
    EXPECT_EQ(record[16794 + 8], 1);
    // Restore writes back 1, not the original 5 or -7, so a flag round-trips as a plain boolean.
    ASSERT_EQ(velkor_replay_state_snapshot_restore(record.data(), kSize), kSize);
    EXPECT_EQ(velkor_state_scalar__game__settings_open, 1);
    EXPECT_EQ(velkor_state_array__game__options__matched[8], 1);
}

TEST_F(ReplaySnapshot, WriteRefusesANullOrShortBufferWithoutTouchingIt) {
    std::vector<std::uint8_t> buffer(kSize + 8, 0x5C);
    // A null buffer, a length of kSize - 1 and a negative length all return -kSize and leave the
    // buffer's 0x5C bytes untouched.
    EXPECT_EQ(velkor_replay_state_snapshot_write(nullptr, kSize), -kSize);
    EXPECT_EQ(velkor_replay_state_snapshot_write(buffer.data(), kSize - 1), -kSize);
    EXPECT_EQ(velkor_replay_state_snapshot_write(buffer.data(), -1), -kSize);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(kSize + 8, 0x5C));

    velkor_state_scalar__game__level = 2;
    // A longer buffer is accepted. Only the first kSize bytes are written and the rest keep 0x5C.
    // Level 2 lands at offset 58, low byte first.
    EXPECT_EQ(velkor_replay_state_snapshot_write(buffer.data(), kSize + 8), kSize);
    EXPECT_EQ(buffer[58], 2);
    for (std::size_t i = kSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0x5C) << i;
}

TEST_F(ReplaySnapshot, RestoreRefusesANullOrMissizedRecordWithoutChangingState) {
    fill_saved_state(0);
    std::vector<std::uint8_t> before(kSize);
    ASSERT_EQ(velkor_replay_state_snapshot_write(before.data(), kSize), kSize);
    std::vector<std::uint8_t> zeros(kSize + 1, 0);
    // Restore demands the exact size: kSize + 1 is refused here, although write accepts a longer
    // buffer. Writing again afterwards and matching the earlier bytes shows that a refused restore
    // changed nothing.
    EXPECT_EQ(velkor_replay_state_snapshot_restore(nullptr, kSize), -kSize);
    EXPECT_EQ(velkor_replay_state_snapshot_restore(zeros.data(), kSize - 1), -kSize);
    EXPECT_EQ(velkor_replay_state_snapshot_restore(zeros.data(), kSize + 1), -kSize);
    std::vector<std::uint8_t> after(kSize);
    ASSERT_EQ(velkor_replay_state_snapshot_write(after.data(), kSize), kSize);
    EXPECT_EQ(after, before);
}

TEST_F(ReplaySnapshot, RestoreThenWriteGivesTheSameBytes) {
    fill_saved_state(0);
    std::vector<std::uint8_t> first(kSize);
    ASSERT_EQ(velkor_replay_state_snapshot_write(first.data(), kSize), kSize);

    fill_saved_state(7);
    std::vector<std::uint8_t> changed(kSize);
    ASSERT_EQ(velkor_replay_state_snapshot_write(changed.data(), kSize), kSize);
    // Confirms that salt 7 really changed the state, so the final comparison cannot pass just by
    // leaving the state as it was.
    ASSERT_NE(changed, first);

    std::vector<std::uint8_t> source = first;
    // Each offset lies in a reserved row (50..53, 62..65, 115..118 and 119). Restore ignores them,
    // and the next write puts zeros back, so the result still equals first.
    for (std::size_t offset : {50, 51, 52, 53, 62, 65, 115, 118, 119}) source[offset] = 0xFF;  // reserved
    ASSERT_EQ(velkor_replay_state_snapshot_restore(source.data(), kSize), kSize);
    std::vector<std::uint8_t> again(kSize);
    ASSERT_EQ(velkor_replay_state_snapshot_write(again.data(), kSize), kSize);
    EXPECT_EQ(again, first);
}

// Restore touches only the record's fields. Frame input, host words, the graphics command buffer,
// the sprite writer token and the request sequence keep the values set after the record was taken.
TEST_F(ReplaySnapshot, RestoreLeavesPerFrameAndHostStateAlone) {
    std::vector<std::uint8_t> record(kSize);
    ASSERT_EQ(velkor_replay_state_snapshot_write(record.data(), kSize), kSize);
    velkor_state_scalar__frame__pointer_count = 3;
    velkor_state_array__frame__keys[10] = 1;
    velkor_state_array__host_i32[0] = 99;
    velkor_state_array__gfx_cmd_i32[22] = 4;
    velkor_state_scalar__gfx_sprite_writer_next_token = 8;
    velkor_state_scalar__host_req_seq = 2;
    velkor_state_scalar__frame__keys__length = 6;
    ASSERT_EQ(velkor_replay_state_snapshot_restore(record.data(), kSize), kSize);
    EXPECT_EQ(velkor_state_scalar__frame__pointer_count, 3);
    EXPECT_EQ(velkor_state_array__frame__keys[10], 1);
    EXPECT_EQ(velkor_state_array__host_i32[0], 99);
    EXPECT_EQ(velkor_state_array__gfx_cmd_i32[22], 4);
    EXPECT_EQ(velkor_state_scalar__gfx_sprite_writer_next_token, 8);
    EXPECT_EQ(velkor_state_scalar__host_req_seq, 2);
    EXPECT_EQ(velkor_state_scalar__frame__keys__length, 6);
}

}  // namespace
}  // namespace velkor::game_state
