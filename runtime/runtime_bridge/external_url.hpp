// Opening outside web addresses from guest code: a per-thread opener that the
// host installs, and a per-thread suppression flag under which guest code
// opens nothing (set while a code-swap hook runs).
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor/export.h"

namespace velkor {

// Receives the address bytes (not NUL-terminated, valid only for the call).
using ExternalUrlOpener = std::int32_t (*)(const std::uint8_t* url, std::size_t len);

// Installs, or with null removes, the calling thread's opener.
VELKOR_EXPORT void set_external_url_host(ExternalUrlOpener opener);

// True while the calling thread suppresses links.
VELKOR_EXPORT bool external_url_suppressed();

// Suppresses links on the calling thread for its lifetime and then restores
// the previous state, also when an exception unwinds through it; nests.
class VELKOR_EXPORT ExternalUrlSuppression {
public:
    ExternalUrlSuppression();
    ~ExternalUrlSuppression();
    ExternalUrlSuppression(const ExternalUrlSuppression&) = delete;
    ExternalUrlSuppression& operator=(const ExternalUrlSuppression&) = delete;

private:
    bool previous_;
};

}  // namespace velkor
