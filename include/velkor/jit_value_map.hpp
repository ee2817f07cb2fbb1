// JitValueMap<K, V>: the flat hash map that holds a runtime snapshot's values,
// keyed by an id, an (id, field) pair or an (id, field, index) triple.
//
// Entries live in one array of slots (open addressing, linear probing, a
// power-of-two capacity at most half full), so filling a map with n entries
// costs one allocation after reserve(n), and copying a map copies one array.
// It has no erase: a snapshot is filled once and then read. Iteration order
// is unspecified.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkor {

// (id, field) of an array or struct-of-array field.
struct JitArrayKey {
    std::int32_t id;
    std::int32_t field;
    friend bool operator==(const JitArrayKey&, const JitArrayKey&) = default;
};

// (id, field, index) of one array element.
struct JitArrayElementKey {
    std::int32_t id;
    std::int32_t field;
    std::int32_t index;
    friend bool operator==(const JitArrayElementKey&, const JitArrayElementKey&) = default;
};

// The 64-bit word a key hashes by.
constexpr std::uint64_t jit_key_word(std::int32_t id) { return static_cast<std::uint32_t>(id); }
constexpr std::uint64_t jit_key_word(const JitArrayKey& k) {
    return (std::uint64_t{static_cast<std::uint32_t>(k.id)} << 32) | static_cast<std::uint32_t>(k.field);
}
constexpr std::uint64_t jit_key_word(const JitArrayElementKey& k) {
    return jit_key_word(JitArrayKey{k.id, k.field}) * 0x100000001b3ull + static_cast<std::uint32_t>(k.index);
}

template <class K, class V>
class JitValueMap {
    struct Slot {
        std::pair<K, V> kv{};
        bool used = false;
    };

public:
    using value_type = std::pair<K, V>;

    template <bool kConst>
    class Iter {
        using SlotPtr = std::conditional_t<kConst, const Slot*, Slot*>;

    public:
        Iter(SlotPtr at, SlotPtr end) : at_(at), end_(end) { skip(); }
        auto& operator*() const { return at_->kv; }
        auto* operator->() const { return &at_->kv; }
        Iter& operator++() {
            ++at_;
            skip();
            return *this;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }

    private:
        void skip() {
            while (at_ != end_ && !at_->used) ++at_;
        }
        SlotPtr at_;
        SlotPtr end_;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    iterator begin() { return iterator(slots_.data(), slots_.data() + slots_.size()); }
    iterator end() { return iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }
    const_iterator begin() const { return const_iterator(slots_.data(), slots_.data() + slots_.size()); }
    const_iterator end() const {
        return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
    }

    // The value of key, or null.
    const V* get(const K& key) const {
        const std::size_t i = index_of(key);
        return i == kAbsent ? nullptr : &slots_[i].kv.second;
    }
    V* get(const K& key) { return const_cast<V*>(std::as_const(*this).get(key)); }

    std::size_t count(const K& key) const { return index_of(key) == kAbsent ? 0 : 1; }

    const V& at(const K& key) const {
        const V* value = get(key);
        if (value == nullptr) throw std::out_of_range("JitValueMap::at: key not present");
        return *value;
    }

    // The value of key, inserted value-initialised when absent.
    V& operator[](const K& key) {
        if (V* value = get(key)) return *value;
        return insert_new(key, V{});
    }

    // Inserts a key known to be absent (a snapshot copies tables whose keys
    // are unique) and returns its value.
    template <class Arg>
    V& insert_new(const K& key, Arg&& value) {
        if (2 * (size_ + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
        std::size_t i = home(key);
        while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
        slots_[i].kv.first = key;
        slots_[i].kv.second = std::forward<Arg>(value);
        slots_[i].used = true;
        ++size_;
        return slots_[i].kv.second;
    }

    // Makes room for n entries without further allocation.
    void reserve(std::size_t n) {
        if (2 * n > slots_.size()) rehash(std::bit_ceil(2 * n));
    }

private:
    static constexpr std::size_t kAbsent = ~std::size_t{0};

    std::size_t home(const K& key) const {
        const int bits = std::countr_zero(slots_.size());
        return static_cast<std::size_t>((jit_key_word(key) * 0x9e3779b97f4a7c15ull) >> (64 - bits));
    }

    std::size_t index_of(const K& key) const {
        if (size_ == 0) return kAbsent;
        for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (!slots_[i].used) return kAbsent;
            if (slots_[i].kv.first == key) return i;
        }
    }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
        size_ = 0;
        for (Slot& slot : old) {
            if (slot.used) insert_new(slot.kv.first, std::move(slot.kv.second));
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace velkor
