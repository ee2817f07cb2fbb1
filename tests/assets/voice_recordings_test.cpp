// The game's spoken prompts as files: every audio path the game requests is
// there, a mono MP3 under 40 KB that libmpg123 decodes whole, peaking near
// -3 dBFS, speaking within 50 ms of its start and done before the tutorial
// stops waiting for an instruction; all fifteen decoded fit in 2 MB.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/string_literals.hpp"

namespace {

constexpr std::string_view kAudioFolder = "assets/audio/";

// Every literal the game holds that names a recording: the prompt slots' paths.
std::vector<std::string> requested_recordings() {
    std::vector<std::string> paths;
#define VELKOR_COLLECT_AUDIO(n, text) \
    if (std::string_view(text).substr(0, kAudioFolder.size()) == kAudioFolder) paths.emplace_back(text);
    VELKOR_GAME_LITERALS(VELKOR_COLLECT_AUDIO)
#undef VELKOR_COLLECT_AUDIO
    return paths;
}

// What a file holds, as libmpg123 (the runtime libraries' decoder) reads it:
// gapless, so the encoder's own delay and padding are not counted.
struct Decoded {
    std::string error;  // empty when the whole file decoded
    int layer = 0, mode = -1;
    long rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved when not mono
};

Decoded failed(const std::string& why) {
    Decoded out;
    out.error = why;
    return out;
}

Decoded decode(const std::string& path) {
    Decoded out;
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err), mpg123_delete);
    if (!mh) return failed(std::string("mpg123_new: ") + mpg123_plain_strerror(err));
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    // Float samples at the stream's own rate and channels.
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) {
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) return failed(mpg123_strerror(mh.get()));
    int encoding = 0;
    if (mpg123_getformat(mh.get(), &out.rate, &out.channels, &encoding) != MPG123_OK) {
        return failed(mpg123_strerror(mh.get()));
    }
    mpg123_frameinfo2 info{};
    if (mpg123_info2(mh.get(), &info) != MPG123_OK) return failed(mpg123_strerror(mh.get()));
    out.layer = info.layer;
    out.mode = info.mode;
    float block[4096];
    for (;;) {
        std::size_t bytes = 0;
        const int result = mpg123_read(mh.get(), block, sizeof block, &bytes);
        out.samples.insert(out.samples.end(), block, block + bytes / sizeof(float));
        if (result == MPG123_DONE) break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) return failed(mpg123_strerror(mh.get()));
    }
    mpg123_close(mh.get());
    return out;
}

std::string file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(VoiceRecordings, TheGameRequestsFifteen) { EXPECT_EQ(requested_recordings().size(), 15u); }

// The runtime libraries keep every prompt decoded for the life of the game:
// all fifteen together, as 16-bit samples at their own rate, fit in 2 MB.
TEST(VoiceRecordings, AllFifteenDecodedFitInTwoMegabytes) {
    std::size_t bytes = 0;
    for (const std::string& path : requested_recordings()) {
        const Decoded file = decode(std::string(VELKOR_SOURCE_DIR) + "/" + path);
        ASSERT_EQ(file.error, "") << path;
        bytes += file.samples.size() * sizeof(std::int16_t);
    }
    std::printf("all fifteen decoded: %zu bytes as 16-bit samples\n", bytes);
    EXPECT_LE(bytes, std::size_t{2} << 20);
}

class VoiceRecording : public testing::TestWithParam<std::string> {};

TEST_P(VoiceRecording, IsAShortMonoMp3SpokenFromItsStartAtMinus3Dbfs) {
    const std::string path = std::string(VELKOR_SOURCE_DIR) + "/" + GetParam();
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << GetParam() << " is missing";
    EXPECT_LT(st.st_size, 40 * 1000) << "bytes";

    const Decoded file = decode(path);
    ASSERT_EQ(file.error, "") << "libmpg123 cannot read it whole";
    EXPECT_EQ(file.layer, 3) << "MPEG audio layer";
    EXPECT_EQ(file.mode, MPG123_M_MONO);
    ASSERT_EQ(file.channels, 1);
    ASSERT_GT(file.rate, 0);
    ASSERT_FALSE(file.samples.empty());

    float peak = 0;
    for (float s : file.samples) peak = std::max(peak, std::fabs(s));
    const double peak_db = 20 * std::log10(peak);
    // Speech starts where a sample first reaches -40 dBFS.
    const auto first_word = std::find_if(file.samples.begin(), file.samples.end(),
                                         [](float s) { return std::fabs(s) >= 0.01f; });
    const double lead_ms = 1000.0 * static_cast<double>(first_word - file.samples.begin()) / file.rate;
    const double seconds = static_cast<double>(file.samples.size()) / file.rate;
    std::printf("%-30s %5.2f s  peak %6.2f dBFS  lead %4.1f ms  %5ld bytes  %ld Hz\n", file_name(path).c_str(),
                seconds, peak_db, lead_ms, static_cast<long>(st.st_size), file.rate);

    EXPECT_NEAR(peak_db, -3.0, 0.5) << "peak, dBFS";
    EXPECT_LE(lead_ms, 50.0) << "silence before the first word";
    // The tutorial gives up waiting for its instruction after 330 ticks
    // (5.5 s at 60 per second): a prompt ends well before that.
    EXPECT_LE(seconds, 5.0) << "duration";
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = file_name(info.param);
    name = name.substr(0, name.rfind('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Slots, VoiceRecording, testing::ValuesIn(requested_recordings()), test_name);

}  // namespace
