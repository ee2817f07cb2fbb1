// The string literal table: literal id to text, with per-thread staging that
// detects two texts hashing to one id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/common/locked_table.hpp"
#include "runtime/common/result.hpp"
#include "velkor/export.h"

namespace velkor {

using JitStringLiteralMap = std::unordered_map<std::int32_t, std::string>;

struct JitStringLiteralStage {
    std::optional<std::string> first_error;
    JitStringLiteralMap literals;
};

// Stages the literal when this thread is staging, else inserts or replaces it.
VELKOR_EXPORT void upsert_jit_string_literal(std::int32_t id, std::string_view text);
// A copy of the table's text; staged literals are not seen.
VELKOR_EXPORT std::optional<std::string> jit_string_literal_value(std::int32_t id);
VELKOR_EXPORT void clear_jit_string_literal_table();
VELKOR_EXPORT Result<void> begin_jit_string_literal_staging();
VELKOR_EXPORT Result<JitStringLiteralMap> finish_jit_string_literal_staging();
// Empties the table and fills it from the map under one hold of its lock.
VELKOR_EXPORT void replace_jit_string_literal_table(const JitStringLiteralMap& literals);

inline constexpr const char* kLiteralTablePoison = "jit string literal table mutex poisoned";

// The table itself, for readers in the runtime that must not copy the text
// (lengths, element copies). Lock it with kLiteralTablePoison.
LockedTable<JitStringLiteralMap>& jit_string_literal_table();

}  // namespace velkor
