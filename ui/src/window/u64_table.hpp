// A table keyed by 64-bit values (entity ids, hitbox ids, path hashes) that a frame
// clears and fills again. Open addressing: clear() frees nothing and only fills the key
// slots, so a frame's inserts allocate only while the table grows, and its lookups touch
// one array instead of a chain of nodes spread over the heap. Private to the window code.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui::detail {

template <class Value> class U64Table {
 public:
  void clear() {
    // A table that once held many more keys than it holds now (the page before had a
    // thousand rows) gets smaller, so that each clear fills what the frames use.
    if (keys_.size() > kSmallest && size_ * 8 < keys_.size()) {
      const std::size_t slots = std::max(kSmallest, std::bit_ceil(std::max<std::size_t>(size_, 1) * 4));
      keys_.assign(slots, kEmpty);
      values_.assign(slots, Value{});
      shift_ = 64 - std::countr_zero(slots);
    } else {
      std::fill(keys_.begin(), keys_.end(), kEmpty);
    }
    size_ = 0;
    has_empty_key_ = false;
  }

  // The value at `key`, made (value-initialised) when there is none.
  Value& operator[](std::uint64_t key) {
    if (key == kEmpty) {
      if (!has_empty_key_) {
        has_empty_key_ = true;
        empty_key_value_ = Value{};
        ++size_;
      }
      return empty_key_value_;
    }
    if ((size_ + 1) * 2 > keys_.size()) grow(std::max(kSmallest, keys_.size() * 2));
    const std::size_t at = slot(key);
    if (keys_[at] == kEmpty) {
      keys_[at] = key;
      values_[at] = Value{};
      ++size_;
    }
    return values_[at];
  }

  void insert(std::uint64_t key, Value value) { (*this)[key] = std::move(value); }

  const Value* find(std::uint64_t key) const {
    if (key == kEmpty) return has_empty_key_ ? &empty_key_value_ : nullptr;
    if (keys_.empty()) return nullptr;
    const std::size_t at = slot(key);
    return keys_[at] == key ? &values_[at] : nullptr;
  }

  void erase(std::uint64_t key) {
    if (key == kEmpty) {
      if (has_empty_key_) --size_;
      has_empty_key_ = false;
      return;
    }
    if (keys_.empty()) return;
    std::size_t hole = slot(key);
    if (keys_[hole] != key) return;
    --size_;
    // The keys after it in its run move back over it where that is still at or after
    // their own slot, so that a lookup finds them before the first empty slot.
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t at = (hole + 1) & mask; keys_[at] != kEmpty; at = (at + 1) & mask) {
      const std::size_t home = static_cast<std::size_t>((keys_[at] * 0x9e3779b97f4a7c15u) >> shift_);
      if (((at - home) & mask) >= ((at - hole) & mask)) {
        keys_[hole] = keys_[at];
        values_[hole] = std::move(values_[at]);
        hole = at;
      }
    }
    keys_[hole] = kEmpty;
  }

  bool contains(std::uint64_t key) const { return find(key) != nullptr; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  static constexpr std::uint64_t kEmpty = 0;
  static constexpr std::size_t kSmallest = 64;

  std::size_t slot(std::uint64_t key) const {
    // Fibonacci hashing: ids that count up spread over the table.
    const std::size_t mask = keys_.size() - 1;
    std::size_t at = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> shift_);
    while (keys_[at] != kEmpty && keys_[at] != key)
      at = (at + 1) & mask;
    return at;
  }

  // A table of `slots` (a power of two) holding the keys it holds now.
  void grow(std::size_t slots) {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<Value> values = std::move(values_);
    keys_.assign(slots, kEmpty);
    values_.assign(slots, Value{});
    shift_ = 64 - std::countr_zero(slots);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == kEmpty) continue;
      const std::size_t at = slot(keys[i]);
      keys_[at] = keys[i];
      values_[at] = std::move(values[i]);
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<Value> values_;
  std::size_t size_ = 0;
  int shift_ = 64;
  // The key that marks an empty slot, when it is a key too.
  bool has_empty_key_ = false;
  Value empty_key_value_{};
};

// A set of 64-bit values on the same table.
class U64Set {
 public:
  void clear() { table_.clear(); }
  void insert(std::uint64_t key) { table_[key] = 1; }
  template <class It> void insert(It first, It last) {
    for (; first != last; ++first)
      insert(*first);
  }
  bool contains(std::uint64_t key) const { return table_.contains(key); }
  std::size_t size() const { return table_.size(); }
  bool empty() const { return table_.empty(); }

 private:
  U64Table<std::uint8_t> table_;
};

} // namespace ui::detail
