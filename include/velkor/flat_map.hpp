// FlatMap<K, V, KeyWord>: the open-addressing hash map of the runtime: behind
// the storage tables, and (as JitValueMap) holding a runtime snapshot's values.
//
// Capacity is a power of two, probing is linear, the load stays at most 1/2.
// A slot holds the pair and an occupied flag and is padded to a power of two,
// so no slot straddles a cache line. The index is the top bits of the key's
// word times 2^64 / golden ratio (Fibonacci hashing), which spreads ids and
// derived keys (consecutive indices, packed (id, field) words) alike.
//
// Growth allocates the new slots before it moves anything, so an allocation
// failure leaves the map as it was. Erasure shifts the rest of its cluster
// back: there are no tombstones, and erase_if may erase while it walks.
// Values move when the map grows or an erasure shifts them; storage whose
// address must stay put is held indirectly (a unique_ptr, a vector's buffer).
// clear() keeps the capacity. A map copies (one allocation) when its key and
// value copy; it always moves. Iteration order is unspecified.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace velkor {

template <class K, class V, class KeyWord>
class FlatMap {
    struct Unpadded {
        std::pair<K, V> kv;
        bool used;
    };
    static constexpr std::size_t kSlotAlign = std::min<std::size_t>(std::bit_ceil(sizeof(Unpadded)), 64);
    struct alignas(kSlotAlign) Slot {
        std::pair<K, V> kv{};
        bool used = false;
    };

public:
    using value_type = std::pair<K, V>;

    template <bool kConst>
    class Iter {
        using SlotPtr = std::conditional_t<kConst, const Slot*, Slot*>;
        using Ref = std::conditional_t<kConst, const value_type&, value_type&>;

    public:
        Iter() = default;
        Iter(SlotPtr at, SlotPtr end) : at_(at), end_(end) { skip(); }
        Ref operator*() const { return at_->kv; }
        auto* operator->() const { return &at_->kv; }
        Iter& operator++() {
            ++at_;
            skip();
            return *this;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }

    private:
        friend class FlatMap;
        void skip() {
            while (at_ != end_ && !at_->used) ++at_;
        }
        SlotPtr at_ = nullptr;
        SlotPtr end_ = nullptr;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    FlatMap() = default;
    FlatMap(FlatMap&&) noexcept = default;
    FlatMap& operator=(FlatMap&&) noexcept = default;
    FlatMap(const FlatMap& other)
        requires(std::is_copy_constructible_v<K> && std::is_copy_assignable_v<K> &&
                 std::is_copy_constructible_v<V> && std::is_copy_assignable_v<V>)
        : mask_(other.mask_), shift_(other.shift_), size_(other.size_) {
        if (!other.slots_) return;
        slots_ = std::make_unique<Slot[]>(other.capacity());
        for (std::size_t i = 0; i < other.capacity(); ++i) {
            if (other.slots_[i].used) slots_[i] = other.slots_[i];
        }
    }
    FlatMap& operator=(const FlatMap& other)
        requires(std::is_copy_constructible_v<K> && std::is_copy_assignable_v<K> &&
                 std::is_copy_constructible_v<V> && std::is_copy_assignable_v<V>)
    {
        if (this != &other) *this = FlatMap(other);  // a failed copy leaves this map as it was
        return *this;
    }
    ~FlatMap() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    iterator begin() { return iterator(slots_.get(), slots_.get() + capacity()); }
    iterator end() { return iterator(slots_.get() + capacity(), slots_.get() + capacity()); }
    const_iterator begin() const { return const_iterator(slots_.get(), slots_.get() + capacity()); }
    const_iterator end() const {
        return const_iterator(slots_.get() + capacity(), slots_.get() + capacity());
    }

    // The value of key, or null. The single-element hot paths use this.
    V* get(const K& key) {
        const std::size_t i = index_of(key);
        return i == kAbsent ? nullptr : &slots_[i].kv.second;
    }
    const V* get(const K& key) const {
        const std::size_t i = index_of(key);
        return i == kAbsent ? nullptr : &slots_[i].kv.second;
    }

    iterator find(const K& key) {
        const std::size_t i = index_of(key);
        return i == kAbsent ? end() : iter_at(i);
    }
    const_iterator find(const K& key) const {
        const std::size_t i = index_of(key);
        return i == kAbsent ? end() : const_iterator(&slots_[i], slots_.get() + capacity());
    }
    std::size_t count(const K& key) const { return index_of(key) == kAbsent ? 0 : 1; }

    // The value of a key that must be present.
    V& at(const K& key) { return const_cast<V&>(std::as_const(*this).at(key)); }
    const V& at(const K& key) const {
        const V* value = get(key);
        if (value == nullptr) throw std::out_of_range("FlatMap::at: key not present");
        return *value;
    }

    // Inserts key with a value-initialised value unless present.
    std::pair<iterator, bool> try_emplace(const K& key) {
        if (const std::size_t found = index_of(key); found != kAbsent) return {iter_at(found), false};
        if (2 * (size_ + 1) > capacity()) grow();
        std::size_t i = home(key);
        while (slots_[i].used) i = (i + 1) & mask_;
        slots_[i].kv.first = key;
        slots_[i].used = true;
        ++size_;
        return {iter_at(i), true};
    }
    template <class Arg>
    std::pair<iterator, bool> try_emplace(const K& key, Arg&& value) {
        auto [it, inserted] = try_emplace(key);
        if (inserted) it->second = std::forward<Arg>(value);
        return {it, inserted};
    }
    V& operator[](const K& key) { return try_emplace(key).first->second; }

    // Inserts a key known to be absent (copying a table whose keys are unique)
    // without looking it up first, and returns its value.
    template <class Arg>
    V& insert_new(const K& key, Arg&& value) {
        V staged(std::forward<Arg>(value));  // a failed copy leaves the map as it was
        if (2 * (size_ + 1) > capacity()) grow();
        std::size_t i = home(key);
        while (slots_[i].used) i = (i + 1) & mask_;
        slots_[i].kv.second = std::move(staged);
        slots_[i].kv.first = key;
        slots_[i].used = true;
        ++size_;
        return slots_[i].kv.second;
    }

    std::size_t erase(const K& key) {
        const std::size_t i = index_of(key);
        if (i == kAbsent) return 0;
        erase_slot(i);
        return 1;
    }
    void erase(iterator it) { erase_slot(static_cast<std::size_t>(it.at_ - slots_.get())); }

    // Calls fn(key, value) for every entry and erases those for which it
    // answers true; every entry is visited exactly once.
    template <class Fn>
    void erase_if(Fn fn) {
        if (size_ == 0) return;
        // Start just after an empty slot: no cluster then wraps past the start,
        // and an erasure only shifts not yet visited entries into the current slot.
        std::size_t start = 0;
        while (slots_[start].used) ++start;
        for (std::size_t n = 0; n < capacity();) {
            const std::size_t i = (start + 1 + n) & mask_;
            Slot& slot = slots_[i];
            if (slot.used && fn(std::as_const(slot.kv.first), slot.kv.second)) {
                erase_slot(i);  // slot i may now hold a later entry: visit it again
                continue;
            }
            ++n;
        }
    }

    // Removes every entry and keeps the capacity.
    void clear() {
        if (size_ == 0) return;
        for (std::size_t i = 0; i < capacity(); ++i) {
            if (slots_[i].used) slots_[i] = Slot{};
        }
        size_ = 0;
    }

    // Makes room for n entries in one allocation.
    void reserve(std::size_t n) {
        if (2 * n > capacity()) rehash(std::max<std::size_t>(kMinCapacity, std::bit_ceil(2 * n)));
    }

private:
    static constexpr std::uint64_t kFibonacci = 0x9e3779b97f4a7c15ull;

    std::size_t capacity() const { return slots_ ? mask_ + 1 : 0; }
    std::size_t home(const K& key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(KeyWord{}(key)) * kFibonacci) >> shift_);
    }
    static constexpr std::size_t kAbsent = ~std::size_t{0};

    std::size_t index_of(const K& key) const {
        if (size_ == 0) return kAbsent;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (!slot.used) return kAbsent;
            if (slot.kv.first == key) return i;
        }
    }
    iterator iter_at(std::size_t i) { return iterator(&slots_[i], slots_.get() + capacity()); }

    static constexpr std::size_t kMinCapacity = 8;

    void grow() { rehash(capacity() != 0 ? 2 * capacity() : kMinCapacity); }

    void rehash(std::size_t new_capacity) {
        const std::size_t old_capacity = capacity();
        auto fresh = std::make_unique<Slot[]>(new_capacity);  // before anything moves
        std::unique_ptr<Slot[]> old = std::exchange(slots_, std::move(fresh));
        mask_ = new_capacity - 1;
        shift_ = 64 - std::countr_zero(new_capacity);
        for (std::size_t i = 0; i < old_capacity; ++i) {
            if (!old[i].used) continue;
            std::size_t j = home(old[i].kv.first);
            while (slots_[j].used) j = (j + 1) & mask_;
            slots_[j] = std::move(old[i]);
        }
    }

    // Backward-shift deletion: later entries of the cluster that may sit at i
    // move back, so that every entry stays reachable from its home slot.
    void erase_slot(std::size_t i) {
        for (std::size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
            if (!slots_[j].used) break;
            const std::size_t h = home(slots_[j].kv.first);
            // Entry j may move to i when its home is not within (i, j] cyclically.
            const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (stays) continue;
            slots_[i] = std::move(slots_[j]);
            i = j;
        }
        slots_[i] = Slot{};
        --size_;
    }

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
};

}  // namespace velkor
