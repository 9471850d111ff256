// Callbacks registered under a key (an entity id, a type), called in registration order.
//
// A callback may add or remove callbacks, its own included, while it runs: emit() works on
// a snapshot of the ids, skips the ones removed meanwhile, and a callback removed while it
// runs is destroyed only after it returns. Callbacks added during an emit wait for the
// next one. Main thread only.
#pragma once

#include <cstdint>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ui/fn.hpp>

namespace ui::detail {

template <class Key, class... Args> class SubscriberSet {
 public:
  // `tag` narrows the callback to emits with the same tag (an event type); null: all.
  std::uint64_t insert(Key key, const std::type_info* tag, Fn<void(Args...)> fn) {
    std::uint64_t id = next_id_++;
    entries_.emplace(id, Entry{key, tag, std::move(fn)});
    by_key_[key].push_back(id);
    return id;
  }

  void remove(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    auto list = by_key_.find(it->second.key);
    if (list != by_key_.end()) {
      std::erase(list->second, id);
      if (list->second.empty()) by_key_.erase(list);
    }
    drop(it);
  }

  void remove_key(const Key& key) {
    auto list = by_key_.find(key);
    if (list == by_key_.end()) return;
    std::vector<std::uint64_t> ids = std::move(list->second);
    by_key_.erase(list);
    for (std::uint64_t id : ids) {
      auto it = entries_.find(id);
      if (it != entries_.end()) drop(it);
    }
  }

  bool has(const Key& key) const { return by_key_.contains(key); }

  void emit(const Key& key, const std::type_info* tag, Args... args) {
    auto list = by_key_.find(key);
    if (list == by_key_.end()) return;
    std::vector<std::uint64_t> ids = list->second;
    for (std::uint64_t id : ids) {
      auto it = entries_.find(id);
      if (it == entries_.end() || it->second.removed) continue;
      Entry& entry = it->second; // stays valid while others are added or erased
      if (tag && entry.tag && *entry.tag != *tag) continue;
      ++entry.running;
      entry.fn(args...);
      --entry.running;
      if (entry.removed && entry.running == 0) entries_.erase(id);
    }
  }

  void clear() {
    by_key_.clear();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.running > 0) {
        it->second.removed = true;
        ++it;
      } else {
        it = entries_.erase(it);
      }
    }
  }

 private:
  struct Entry {
    Key key;
    const std::type_info* tag;
    Fn<void(Args...)> fn;
    int running = 0;
    bool removed = false;
  };

  void drop(typename std::unordered_map<std::uint64_t, Entry>::iterator it) {
    if (it->second.running > 0) {
      it->second.removed = true;
    } else {
      // Move the callback out first: its destructor may remove other entries.
      Fn<void(Args...)> fn = std::move(it->second.fn);
      entries_.erase(it);
    }
  }

  std::unordered_map<std::uint64_t, Entry> entries_;
  std::unordered_map<Key, std::vector<std::uint64_t>> by_key_;
  std::uint64_t next_id_ = 1;
};

} // namespace ui::detail
