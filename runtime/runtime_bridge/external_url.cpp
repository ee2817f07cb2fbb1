#include "runtime/runtime_bridge/external_url.hpp"

namespace velkor {
namespace {

thread_local ExternalUrlOpener external_url_host = nullptr;
thread_local bool external_url_suppressed_flag = false;

}  // namespace

void set_external_url_host(ExternalUrlOpener opener) { external_url_host = opener; }

bool external_url_suppressed() { return external_url_suppressed_flag; }

ExternalUrlSuppression::ExternalUrlSuppression() : previous_(external_url_suppressed_flag) {
    external_url_suppressed_flag = true;
}

ExternalUrlSuppression::~ExternalUrlSuppression() { external_url_suppressed_flag = previous_; }

}  // namespace velkor
