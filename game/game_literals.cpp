// The game's string literal texts under their local symbols, in binding order.
#include "game/game_literals.hpp"

#include <algorithm>
#include <array>

#include "game/string_literals.hpp"

// The literal texts, NUL-terminated, each under its own local symbol; the
// assembler name keeps the symbol exactly velkor_literal_<n>, unmangled.
#define VELKOR_DEFINE_LITERAL(n, text) \
    static const char velkor_literal_##n[] __asm__("velkor_literal_" #n) = text;
VELKOR_GAME_LITERALS(VELKOR_DEFINE_LITERAL)
#undef VELKOR_DEFINE_LITERAL

namespace velkor::game_state {
namespace {

// The literals in ascending order of their signed ids, the order of binding.
constexpr auto kBoundLiterals = [] {
#define VELKOR_BIND_LITERAL(n, text) BoundLiteral{name_id(text), velkor_literal_##n},
    std::array literals{VELKOR_GAME_LITERALS(VELKOR_BIND_LITERAL)};
#undef VELKOR_BIND_LITERAL
    std::sort(literals.begin(), literals.end(),
              [](const BoundLiteral& a, const BoundLiteral& b) { return a.id < b.id; });
    return literals;
}();

constexpr bool literal_ids_distinct() {
    for (std::size_t i = 1; i < kBoundLiterals.size(); ++i) {
        if (kBoundLiterals[i - 1].id == kBoundLiterals[i].id) return false;
    }
    return true;
}
static_assert(literal_ids_distinct(), "two game literals share an id");

}  // namespace

std::span<const BoundLiteral> game_literals() { return kBoundLiterals; }

}  // namespace velkor::game_state
