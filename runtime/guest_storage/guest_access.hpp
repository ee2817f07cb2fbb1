// Guest loads and stores by name id: the runtime-side helpers behind the C
// interface in velkor/guest_storage.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/common/fnv1a.hpp"

namespace velkor {

// The collection pseudo-scalars' ids, continued from the collection's id.
inline constexpr SuffixContinuation kLengthContinuation{".length"};
inline constexpr SuffixContinuation kMaxLengthContinuation{".max_length"};
inline constexpr SuffixContinuation kCharLengthContinuation{".char_length"};

// Reads n i32 elements of (id, field) exactly as the i32 element load reads
// each of them (lanes i32, u8, u16, then fallback elements, then literal bytes),
// at the indices first, first + 1, ... saturating at 2147483647; negative
// indices read 0. Each table is locked once for the whole run.
void load_i32_elements(std::int32_t id, std::int32_t field, std::int64_t first, std::size_t n, std::int32_t* out);

// The collection's ".length" (selector 1), ".max_length" (2) or ".char_length"
// (3) as velkor_jit_collection_i32_load answers it, for callers inside the module.
std::int32_t collection_i32_value(std::int32_t collection, std::int32_t selector);

}  // namespace velkor
