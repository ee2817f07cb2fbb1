// Storage of every game global: the definitions and the host's plain names.
#include "game/game_state_table.hpp"

// Everything starts at zero except each .max_length, which holds its
// collection's capacity; host-facing globals get their plain name as an alias
// of the same storage.
#define VELKOR_PLAIN_NAME_host(symbol, plain, type) \
    extern "C" VELKOR_EXPORT type plain __attribute__((alias(#symbol)));
#define VELKOR_PLAIN_NAME_unsaved(symbol, plain, type)
#define VELKOR_PLAIN_NAME_saved(symbol, plain, type)
#define VELKOR_PLAIN_NAME_flag(symbol, plain, type)

#define VELKOR_DEFINE_SCALAR(path, kind, role)                  \
    VELKOR_STATE_TYPE(kind) velkor_state_scalar__##path = 0;    \
    VELKOR_PLAIN_NAME_##role(velkor_state_scalar__##path, path, VELKOR_STATE_TYPE(kind))
#define VELKOR_DEFINE_LENGTHS(path, capacity)                  \
    std::int32_t velkor_state_scalar__##path##__length = 0;     \
    std::int32_t velkor_state_scalar__##path##__max_length = capacity;
#define VELKOR_DEFINE_ARRAY(path, kind, capacity, role)          \
    VELKOR_DEFINE_LENGTHS(path, capacity)                       \
    VELKOR_STATE_TYPE(kind) velkor_state_array__##path[capacity] = {}; \
    VELKOR_PLAIN_NAME_##role(velkor_state_array__##path, path[capacity], VELKOR_STATE_TYPE(kind))
#define VELKOR_DEFINE_TABLE(path, capacity, role) VELKOR_DEFINE_LENGTHS(path, capacity)
#define VELKOR_DEFINE_FIELD(path, field, kind, role) \
    VELKOR_STATE_TYPE(kind) velkor_state_array__##path##__##field[velkor::game_state::capacity_##path] = {};

VELKOR_GAME_STATE(VELKOR_DEFINE_SCALAR, VELKOR_DEFINE_ARRAY, VELKOR_DEFINE_TABLE, VELKOR_DEFINE_FIELD)
