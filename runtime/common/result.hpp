// Result<T> for the runtime's own code: the public type of include/velkor.
#pragma once

#include "velkor/result.hpp"
