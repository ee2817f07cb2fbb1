// Output capture for a development host: guest prints collected in a buffer
// instead of going to standard output.
#pragma once

#include <string>

#include "velkor/export.h"

namespace velkor {

// On: capture into a fresh empty buffer. Off: print to standard output again.
// Either way, text captured and not drained is discarded.
VELKOR_EXPORT void set_jit_output_capture(bool enabled);

// The text captured since the last drain, leaving capture on with an empty
// buffer; empty text while capture is off.
VELKOR_EXPORT std::string drain_jit_output();

}  // namespace velkor
