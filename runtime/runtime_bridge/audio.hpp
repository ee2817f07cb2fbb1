// Host sound callbacks. The table is copied in whole by the host and copied
// out whole by every guest sound call, which then calls out with no lock held,
// so a callback may itself install a table or make sound calls.
#pragma once

#include <optional>

#include "velkor/audio.h"
#include "velkor/export.h"

namespace velkor {

inline constexpr const char* kAudioHostApiPoison = "audio host API mutex poisoned";

// Replaces the installed table; the absent value sends every call back to the
// library.
VELKOR_EXPORT void install_audio_host_api(std::optional<VelkorAudioHostApi> api);
// A copy of the installed table (absent until the first install).
VELKOR_EXPORT std::optional<VelkorAudioHostApi> current_audio_host_api();

}  // namespace velkor
