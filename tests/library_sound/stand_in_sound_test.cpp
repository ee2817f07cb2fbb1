// Sound files through the stand-in, as the game reaches them: asset tasks that
// decode, handles loaded at once, voices that follow the session clock and
// land in the session's recording where they were played, and bad files that
// fail with one line naming them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime_bridge/stand_in.hpp"
#include "support/captured_output.hpp"
#include "support/own_process.hpp"
#include "support/temporary_folder.hpp"
#include "wav_bytes.hpp"

namespace {

using sound_test::Sample;
using sound_test::sine_wav;

constexpr int kHz = 60;  // the session's ticks per second
constexpr int kFramesPerTick = 48000 / kHz;

void write(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct StandInSound : ::testing::Test {
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        stand_in.set_task_loading_polls(0);
        get<int (*)(const char*)>("velkor_set_asset_root")(dir.path().c_str());
        ASSERT_EQ(get<int (*)(int, int, int)>("velkor_audio_init")(48000, 2, 2048), 1);
    }
    template <class F>
    F get(const char* name) const {
        return stand_in.get<F>(name);
    }
    int request(const char* path) const { return get<int (*)(const char*)>("velkor_asset_request_audio")(path); }
    int poll(int task) const { return get<int (*)(int)>("velkor_asset_task_poll")(task); }
    int take(int task) const { return get<int (*)(int)>("velkor_asset_task_take_handle")(task); }
    int load(const char* path) const { return get<int (*)(const char*)>("velkor_audio_load_wav")(path); }
    int play(int handle, float volume) const {
        return get<int (*)(int, int, float, float)>("velkor_audio_play")(handle, 0, volume, 0.0f);
    }
    int playing(int voice) const { return get<int (*)(int)>("velkor_audio_voice_is_playing")(voice); }
    void clock(long long ticks) const { get<void (*)(long long, int)>("stand_in_audio_clock")(ticks, kHz); }
    bool captures() const { return get<int (*)(int)>("stand_in_audio_capture")(1) == 1; }

    // The session's recording, left channel, as written to a WAV.
    std::vector<float> recording() const {
        const auto path = dir.path() / "session.wav";
        EXPECT_EQ(get<int (*)(const char*)>("stand_in_write_wav")(path.c_str()), 1);
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<float> left;
        for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
            left.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8)) / 32767.0f);
        }
        std::filesystem::remove(path);
        return left;
    }

    test_support::TemporaryFolder dir{"stand_in_sound"};
    StandIn stand_in;
};

TEST_F(StandInSound, AnAudioTaskDecodesAndGivesAHandle) {
    write(dir.path() / "tone.mp3", sine_wav(Sample::S16, 1, 44100, 440, 0.5, 4410));
    const int task = request("tone.mp3");
    ASSERT_GT(task, 0);
    EXPECT_EQ(poll(task), 3);
    const int handle = take(task);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(take(task), 0) << "a handle is taken once";
    EXPECT_EQ(poll(task), 0) << "a taken task is gone";
    EXPECT_GT(play(handle, 1.0f), 0);
    EXPECT_GE(get<std::size_t (*)()>("stand_in_sound_bytes")(), 4410u * 2) << "kept at its own rate, 16-bit";
}

TEST_F(StandInSound, ACancelledTaskFreesWhatItDecoded) {
    write(dir.path() / "tone.wav", sine_wav(Sample::S16, 1, 48000, 440, 0.5, 48000));
    const int task = request("tone.wav");
    get<int (*)(int)>("velkor_asset_task_cancel")(task);
    EXPECT_EQ(poll(task), 0);
    EXPECT_EQ(take(task), 0);
    EXPECT_EQ(get<std::size_t (*)()>("stand_in_sound_bytes")(), 0u);
}

// A reset starts the task ids again, so a task asked for after it has the id
// of one still decoding from before: the old file's sound must not become the
// new task's. The decoding thread takes tasks in order, so once task 2 is
// ready it is reading task 3, the long file; after the reset, the new task 3
// waits behind two long files, time enough to see what was stored in it.
TEST_F(StandInSound, ATaskAskedForAfterAResetGetsItsOwnFile) {
    write(dir.path() / "long.wav", sine_wav(Sample::S16, 2, 48000, 440, 0.5, 48000 * 40));
    write(dir.path() / "short.wav", sine_wav(Sample::S16, 1, 48000, 440, 0.5, 480));
    for (const char* file : {"short.wav", "short.wav", "long.wav"}) ASSERT_GT(request(file), 0);
    ASSERT_EQ(poll(2), 3);
    stand_in.reset();
    stand_in.set_task_loading_polls(0);
    for (const char* file : {"long.wav", "long.wav", "short.wav"}) ASSERT_GT(request(file), 0);
    EXPECT_EQ(poll(3), 3);
    EXPECT_GT(take(3), 0);
    EXPECT_LT(get<std::size_t (*)()>("stand_in_sound_bytes")(), 4800u) << "the short file's sound";
}

// Each bad file fails its task (state 4, no handle) and its immediate load
// (handle 0), with one line naming it (said once: the same refusal is not
// said again); the good WAVs beside them play.
TEST_F(StandInSound, BadFilesFailWithOneLineNamingThem) {
    write(dir.path() / "empty.mp3", {});
    std::vector<unsigned char> noise(5000);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(i * 7919 % 251);
    write(dir.path() / "noise.mp3", noise);
    write(dir.path() / "lying.wav", sine_wav(Sample::S16, 1, 48000, 440, 0.5, 480, 480000));
    write(dir.path() / "long.wav", sine_wav(Sample::U8, 1, 8000, 440, 0.5, 8000 * 61));
    write(dir.path() / "unreadable.wav", sine_wav(Sample::S16, 1, 48000, 440, 0.5, 480));
    chmod((dir.path() / "unreadable.wav").c_str(), 0);
    std::filesystem::create_directory(dir.path() / "folder.mp3");
    // An hour and more of CD sound, as a file system holds it (sparse): too
    // big to be read at all.
    {
        const int fd = open((dir.path() / "hour.wav").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 700LL << 20), 0);
        close(fd);
    }
    const bool root = geteuid() == 0;  // root reads a file of mode 0
    const char* bad[] = {"missing.mp3", "empty.mp3", "noise.mp3", "lying.wav", "long.wav", "folder.mp3", "hour.wav"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        test_support::CapturedOutput errors(STDERR_FILENO);
        const int task = request(name);
        ASSERT_GT(task, 0);
        EXPECT_EQ(poll(task), 4);
        EXPECT_EQ(take(task), 0);
        EXPECT_EQ(load(name), 0);
        const std::string said = errors.finish();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.find("stand-in: left out " + (dir.path() / name).string() + ": "), 0u) << said;
    }
    if (!root) {
        EXPECT_EQ(load("unreadable.wav"), 0);
    }
    const struct {
        const char* name;
        Sample format;
        int channels, rate;
    } good[] = {{"u8.wav", Sample::U8, 1, 22050},
                {"s24.wav", Sample::S24, 2, 48000},
                {"mono.wav", Sample::S16, 1, 48000},
                {"cd.wav", Sample::S16, 2, 44100}};
    for (const auto& g : good) {
        SCOPED_TRACE(g.name);
        write(dir.path() / g.name, sine_wav(g.format, g.channels, g.rate, 440, 0.5, g.rate / 10));
        const int handle = load(g.name);
        EXPECT_GT(handle, 0);
        EXPECT_GT(play(handle, 1.0f), 0);
    }
}

// A voice plays from the clock's time when it was played until the clock has
// passed its last sample, and the recording holds it there, at its volume.
TEST_F(StandInSound, AVoiceFollowsTheSessionClockIntoTheRecording) {
    const bool recorded = captures();
    constexpr int kLength = 48000 / 2;  // half a second
    write(dir.path() / "voice.wav", sine_wav(Sample::S16, 1, 48000, 500, 0.5, kLength));
    const int handle = load("voice.wav");
    ASSERT_GT(handle, 0);
    clock(0);
    clock(10);
    const int voice = play(handle, 0.5f);
    ASSERT_GT(voice, 0);
    const long long end_tick = 10 + kLength / kFramesPerTick;  // 40
    for (long long t = 11; t < end_tick; ++t) {
        clock(t);
        ASSERT_EQ(playing(voice), 1) << "ended early, at tick " << t;
    }
    clock(end_tick);
    EXPECT_EQ(playing(voice), 0) << "did not end with its last sample";
    clock(60);
    if (!recorded) return;  // a stand-in without its recording
    const auto left = recording();
    ASSERT_EQ(left.size(), 60u * kFramesPerTick);
    const std::size_t start = 10 * kFramesPerTick;
    for (std::size_t f = 0; f < start; ++f) ASSERT_EQ(left[f], 0.0f) << "sound before the voice, frame " << f;
    float top = 0;
    for (std::size_t f = start; f < start + kLength; ++f) top = std::max(top, std::abs(left[f]));
    EXPECT_NEAR(top, 0.25f, 0.01f) << "volume 0.5 of a sine at 0.5";
    EXPECT_GT(std::abs(left[start + 100]), 0.0f);
    for (std::size_t f = start + kLength; f < left.size(); ++f) ASSERT_EQ(left[f], 0.0f) << "frame " << f;
}

// Stopping cuts the voice at the clock's time, with a ramp and no click.
TEST_F(StandInSound, AStoppedVoiceEndsAtOnceWithoutAClick) {
    const bool recorded = captures();
    write(dir.path() / "voice.wav", sine_wav(Sample::S16, 1, 48000, 50, 0.9, 48000));
    const int handle = load("voice.wav");
    clock(0);
    const int voice = play(handle, 1.0f);
    clock(5);
    get<void (*)(int)>("velkor_audio_stop")(voice);
    EXPECT_EQ(playing(voice), 0);
    clock(10);
    if (!recorded) return;
    const auto left = recording();
    float step = 0;
    for (std::size_t f = 1; f < left.size(); ++f) step = std::max(step, std::abs(left[f] - left[f - 1]));
    EXPECT_LT(step, 0.01f) << "a click";
    for (std::size_t f = 5 * kFramesPerTick + 240; f < left.size(); ++f) ASSERT_EQ(left[f], 0.0f) << "frame " << f;
}

TEST_F(StandInSound, WithoutASessionClockAVoiceHasFinishedAtOnce) {
    write(dir.path() / "voice.wav", sine_wav(Sample::S16, 1, 48000, 500, 0.5, 4800));
    const int voice = play(load("voice.wav"), 1.0f);
    EXPECT_GT(voice, 0);
    EXPECT_EQ(playing(voice), 0);
}

TEST_F(StandInSound, ReleasingAPlayingSoundStopsIt) {
    write(dir.path() / "voice.wav", sine_wav(Sample::S16, 1, 48000, 500, 0.5, 48000));
    const int handle = load("voice.wav");
    clock(0);
    const int voice = play(handle, 1.0f);
    ASSERT_EQ(playing(voice), 1);
    get<void (*)(int)>("velkor_audio_release")(handle);
    EXPECT_EQ(playing(voice), 0);
    EXPECT_EQ(play(handle, 1.0f), 0);
}


// The library unloaded (or the process ending) while the decoding thread still
// works through its tasks: the thread stops before anything it uses is freed.
// Here every task names a missing file, so the thread keeps refusing them and
// saying so (one line) until it is stopped. In a process of its own, so that
// the library loads afresh.
TEST(StandInSoundUnload, UnloadingWhileTasksDecodeFreesNothingInUse) {
    test_support::in_own_process([] {
        test_support::TemporaryFolder dir{"stand_in_sound_unload"};
        ASSERT_FALSE(dir.path().empty());
        // Each round loads the library afresh and unloads it mid-work; the
        // moment of the unload falls differently each time.
        for (int round = 0; round < 10; ++round) {
            StandIn stand_in;
            stand_in.get<int (*)(const char*)>("velkor_set_asset_root")(dir.path().c_str());
            const auto request = stand_in.get<int (*)(const char*)>("velkor_asset_request_audio");
            for (int i = 0; i < 5000; ++i) ASSERT_GT(request("missing.mp3"), 0) << round;
        }
    });
}

}  // namespace
