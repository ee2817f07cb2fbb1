// The host graphics table's offline recording calls: recording configuration,
// recording audio pulled or advanced through a simulated device, and its
// health record.
#include "runtime/runtime_bridge/host_graphics_api.hpp"

#include <cstddef>
#include <cstring>
#include <string>

namespace velkor {

namespace {

#pragma pack(push, 1)
// 60 bytes: the measure sits at offset 52, not padded to 56.
struct RecordingAudioHealthV1 {
    // Before the call this holds the record's own byte size, 60. After the call the value the
    // runtime wrote back must be at least 60, or the record is refused.
    std::uint32_t size;
    // The record is accepted only when this comes back as exactly 1.
    std::uint32_t version;
    // All 44 bytes are copied as a block into the health result, in the same order.
    std::uint32_t values[11];
    double value;
};
#pragma pack(pop)
// Packing removes the 4 bytes of padding that the double would otherwise get before it. Any change
// to field order or packing fails this check at compile time instead of shifting the layout.
static_assert(sizeof(RecordingAudioHealthV1) == 60 && offsetof(RecordingAudioHealthV1, value) == 52);

// This struct is not packed. Four 4-byte fields need no padding, so it is 16 bytes, which the
// assert below keeps true.
struct RecordingAudioDeviceConfigV1 {
    std::uint32_t size;
    std::uint32_t version;
    std::int32_t first;
    std::int32_t second;
};
static_assert(sizeof(RecordingAudioDeviceConfigV1) == 16);

// Interleaved stereo: two samples per frame. The callers bound the sample
// count so that the frames fit the library's int.
int stereo_frames(std::size_t samples) { return static_cast<int>(samples / 2); }

// The library must move exactly the frames asked for; otherwise the message
// names both counts.
Result<std::size_t> frames_moved(int got, int frames, const char* verb, const char* what) {
    // For example, a request for 512 frames that moves 500 gives "graphics runtime returned 500
    // recording audio frames, expected 512".
    if (got != frames) {
        return Err("graphics runtime " + std::string(verb) + " " + std::to_string(got) + " " + what + ", expected " +
                   std::to_string(frames));
    }
    // The count is in frames, not samples: 1024 samples that succeed report 512.
    return static_cast<std::size_t>(frames);
}

}  // namespace

// Each entry point may be null when the loaded runtime does not export it. In that case it is
// reported as missing support and is never called.
Result<void> VelkorGraphicsApi::set_recording_config(std::int32_t a, std::int32_t b, std::int32_t c) const {
    if (velkor_set_recording_config == nullptr) {
        return Err("graphics runtime lacks typed headless recording configuration support");
    }
    // The three values pass through unchanged. A return of zero is the only failure; any other
    // value counts as success.
    if (velkor_set_recording_config(a, b, c) == 0) {
        return Err("graphics runtime rejected typed recording configuration");
    }
    return Ok();
}

Result<void> VelkorGraphicsApi::set_recording_audio_config(bool enabled) const {
    if (velkor_set_recording_audio_config == nullptr) {
        return Err("graphics runtime lacks offline recording audio configuration support");
    }
    if (velkor_set_recording_audio_config(enabled ? 1 : 0) == 0) {
        return Err("graphics runtime rejected offline recording audio configuration");
    }
    return Ok();
}

Result<std::size_t> VelkorGraphicsApi::pull_recording_audio_f32_interleaved(std::span<float> samples) const {
    // An odd length is refused before the support check, so a malformed buffer is reported even
    // when the runtime lacks the call.
    if (samples.size() % 2 != 0) return Err("recording audio output must contain stereo samples");
    if (velkor_recording_audio_pull_f32_interleaved == nullptr) {
        return Err("graphics runtime lacks offline recording audio pull support");
    }
    // The largest accepted length is 2147483646 samples, which is 1073741823 frames. An empty span
    // passes every check and asks for 0 frames.
    if (samples.size() > 2147483646u) return Err("recording audio pull exceeds runtime frame-count bound");
    const int frames = stereo_frames(samples.size());
    return frames_moved(velkor_recording_audio_pull_f32_interleaved(samples.data(), frames), frames, "returned",
                        "recording audio frames");
}

Result<void> VelkorGraphicsApi::configure_recording_audio_device_v1(std::int32_t a, std::int32_t b) const {
    if (velkor_recording_audio_configure_device_v1 == nullptr) {
        return Err("graphics runtime lacks recording audio device simulation v1 support");
    }
    // The struct's byte size and version 1 travel ahead of the two values.
    const RecordingAudioDeviceConfigV1 config{16, 1, a, b};
    if (velkor_recording_audio_configure_device_v1(&config) == 0) {
        return Err("graphics runtime rejected recording audio device simulation v1 config");
    }
    return Ok();
}

Result<void> VelkorGraphicsApi::set_recording_audio_device_state_v1(bool a, bool b) const {
    if (velkor_recording_audio_set_device_state_v1 == nullptr) {
        return Err("graphics runtime lacks recording audio device state v1 support");
    }
    // Each bool reaches the runtime as 1 or 0.
    if (velkor_recording_audio_set_device_state_v1(a ? 1 : 0, b ? 1 : 0) == 0) {
        return Err("graphics runtime rejected recording audio device state v1");
    }
    return Ok();
}

Result<std::size_t> VelkorGraphicsApi::advance_recording_audio_device_f32_interleaved(
    std::span<const float> samples) const {
    // Unlike the pull, an empty span is an error here. The shape and bound checks both come before
    // the support check.
    if (samples.empty() || samples.size() % 2 != 0) {
        return Err("recording audio device output must contain stereo frames");
    }
    // 4294967294 samples halve to 2147483647 frames, the largest value an int holds.
    if (samples.size() > 4294967294u) return Err("recording audio device advance exceeds runtime frame-count bound");
    if (velkor_recording_audio_advance_v1 == nullptr) {
        return Err("graphics runtime lacks recording audio device advance v1 support");
    }
    const int frames = stereo_frames(samples.size());
    return frames_moved(velkor_recording_audio_advance_v1(samples.data(), frames), frames, "advanced",
                        "virtual recording audio frames");
}

Result<RecordingAudioHealth> VelkorGraphicsApi::recording_audio_health_v1() const {
    if (velkor_recording_audio_get_health_v1 == nullptr) {
        return Err("graphics runtime lacks recording audio health v1 support");
    }
    // Zero-initialised, so any field the runtime leaves unwritten reads as zero.
    RecordingAudioHealthV1 record{};
    record.size = sizeof record;
    // Any one of three conditions refuses the record: the call returns zero, the version differs
    // from 1, or the size written back is below 60.
    if (velkor_recording_audio_get_health_v1(&record) == 0 || record.version != 1 || record.size < sizeof record) {
        return Err("graphics runtime could not return recording audio health v1");
    }
    RecordingAudioHealth health;
    std::memcpy(health.values.data(), record.values, sizeof record.values);
    health.value = record.value;
    return health;
}

}  // namespace velkor
