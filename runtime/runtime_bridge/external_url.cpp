// Opening outside web addresses from guest code, through the host's opener or the library.
#include "runtime/runtime_bridge/external_url.hpp"

#include "runtime/guest_storage/text_handles.hpp"
#include "runtime/runtime_bridge/assets_api.hpp"
#include "velkor/external_url.h"
#include "velkor/platform_services.h"

namespace velkor {
namespace {

// The longest address that leaves the module.
constexpr std::size_t kExternalUrlMaxBytes = 2048;

// Per-thread, so an opener installed on one thread is never seen by another; null leaves the call
// to the library.
thread_local ExternalUrlOpener EXTERNAL_URL_HOST = nullptr;
thread_local bool EXTERNAL_URL_SUPPRESSED = false;

}  // namespace

void set_external_url_host(ExternalUrlOpener opener) { EXTERNAL_URL_HOST = opener; }

bool external_url_suppressed() { return EXTERNAL_URL_SUPPRESSED; }

// The old flag is kept so nested suppressions restore the outer state: after two nest, the inner
// destructor leaves it true.
ExternalUrlSuppression::ExternalUrlSuppression() : previous_(EXTERNAL_URL_SUPPRESSED) {
    EXTERNAL_URL_SUPPRESSED = true;
}

ExternalUrlSuppression::~ExternalUrlSuppression() { EXTERNAL_URL_SUPPRESSED = previous_; }

}  // namespace velkor

extern "C" std::int32_t velkor_jit_open_external_url(std::int32_t text) {
    using namespace velkor;
    // When the text cannot be read within the 2048-byte bound, -1 is returned.
    const auto bytes = bounded_jit_text_arg_bytes(text, kExternalUrlMaxBytes);
    if (!bytes) return -1;
    const auto* url = reinterpret_cast<const std::uint8_t*>(bytes->data());
    const auto len = static_cast<std::int32_t>(bytes->size());
    // Validation comes before the suppression check, so an invalid address gets -1 even while
    // suppressed and a valid one gets 0.
    if (velkor_external_url_validate(url, len) != 1) return -1;
    if (EXTERNAL_URL_SUPPRESSED) return 0;
    if (EXTERNAL_URL_HOST != nullptr) return EXTERNAL_URL_HOST(url, bytes->size());
    const auto api = graphics_assets_api();
    // With no library or no such entry, nothing is opened and 0 is returned.
    if (!api || (*api)->velkor_open_external_url == nullptr) return 0;
    return (*api)->velkor_open_external_url(url, len);
}
