// Reset of registered global memory, under the rebind guard: the registration,
// owned-storage, direct-slot and required-length tables are emptied one at a
// time, then the platform service queue. Fallback values and string literals
// stay; every table keeps its allocated room.
#include "runtime/guest_storage/execution_window.hpp"
#include "runtime/guest_storage/storage_tables.hpp"
#include "velkor/hot_reload.hpp"
#include "velkor/platform_services.h"

namespace velkor {
namespace {

// The table's own lock, held only for emptying it.
template <class Map>
void empty_table(LockedTable<Map>& table, const char* poison) {
    table.lock(poison)->clear();
}

}  // namespace

void clear_registered_global_memory() {
    auto guard = acquire_rebind_guard();
    if (!guard) return;
    // Registrations go before the owned storage they may name.
    empty_table(registered_ptrs<std::int32_t>(), StorageTraits<std::int32_t>::registered_ptrs_poison);
    empty_table(registered_ptrs<float>(), StorageTraits<float>::registered_ptrs_poison);
    empty_table(registered_ptrs<double>(), StorageTraits<double>::registered_ptrs_poison);
    empty_table(registered_arrays<std::int32_t>(), StorageTraits<std::int32_t>::registered_arrays_poison);
    empty_table(registered_arrays<float>(), StorageTraits<float>::registered_arrays_poison);
    empty_table(registered_arrays<double>(), StorageTraits<double>::registered_arrays_poison);
    empty_table(registered_arrays<std::uint8_t>(), StorageTraits<std::uint8_t>::registered_arrays_poison);
    empty_table(registered_arrays<std::uint16_t>(), StorageTraits<std::uint16_t>::registered_arrays_poison);
    empty_table(owned_arrays<float>(), StorageTraits<float>::owned_arrays_poison);
    empty_table(owned_arrays<std::int32_t>(), StorageTraits<std::int32_t>::owned_arrays_poison);
    empty_table(owned_arrays<double>(), StorageTraits<double>::owned_arrays_poison);
    empty_table(owned_arrays<std::uint8_t>(), StorageTraits<std::uint8_t>::owned_arrays_poison);
    empty_table(owned_arrays<std::uint16_t>(), StorageTraits<std::uint16_t>::owned_arrays_poison);
    empty_table(owned_scalars<std::int32_t>(), StorageTraits<std::int32_t>::owned_scalars_poison);
    empty_table(owned_scalars<float>(), StorageTraits<float>::owned_scalars_poison);
    empty_table(owned_scalars<double>(), StorageTraits<double>::owned_scalars_poison);
    empty_table(direct_storage_slots(), kDirectSlotTablePoison);
    empty_table(direct_array_required_lengths(), kRequiredLengthTablePoison);
    velkor_platform_service_reset();
}

}  // namespace velkor
