/*
 * Loads pictures from files in the background and keeps the most recently used ones up to a
 * capacity. The first get for a path records an empty entry and spawns the load; finish then
 * stores the picture or the failure, evicts what exceeds the capacity and notifies. The entries
 * live in a shared store that the static map also reaches through weak pointers, which lets ready
 * look up a picture from the entity handle without a context.
 */
#include <kelvane/list/image_cache.hpp>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include <ui/task.hpp>

namespace kelvane::virtual_grid {

namespace {

// The file's picture, or none when it cannot be read or decoded.
std::shared_ptr<const ui::RenderImage> load(const std::filesystem::path& path) {
  // An exception turns into null like any other failure, so the awaiting task still reaches finish
  // and the entry does not stay in its loading state. This runs in the background and touches
  // nothing but its path.
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(raw.size());
    std::transform(raw.begin(), raw.end(), bytes.begin(), [](char c) { return std::byte(c); });
    ui::Result<std::shared_ptr<ui::RenderImage>> decoded = ui::decode_image(bytes);
    if (!decoded) return nullptr;
    return std::move(*decoded);
  } catch (const std::exception&) {
    return nullptr;
  }
}

} // namespace

std::unordered_map<std::uint64_t, std::weak_ptr<LruImageCache::Store>>& LruImageCache::stores() {
  static std::unordered_map<std::uint64_t, std::weak_ptr<LruImageCache::Store>> all;
  return all;
}

ui::Entity<LruImageCache> LruImageCache::create(std::size_t capacity, ui::App& app) {
  std::shared_ptr<Store> store;
  ui::Entity<LruImageCache> cache =
      app.new_entity<LruImageCache>([capacity, &store](ui::Context<LruImageCache>& cx) {
        LruImageCache made(capacity);
        store = made.store_;
        const std::uint64_t id = cx.entity_id().value;
        // Whatever is cached goes from every window's atlas with the cache.
        cx.on_release([id](LruImageCache& c, ui::App& a) {
            for (auto& [key, entry] : c.store_->entries)
              if (entry.image) a.drop_image(std::move(entry.image));
            c.store_->entries.clear();
            // Removes the weak pointer, which would otherwise stay in the static map after its
            // store is gone.
            stores().erase(id);
          }).detach();
        return made;
      });
  // `store` is filled by the builder above, which therefore has to run before new_entity returns.
  stores()[cache.id().value] = store;
  return cache;
}

// Null covers an unknown cache, a path never requested, a load under way and a failed one. It
// starts no load; that is left to get.
std::shared_ptr<const ui::RenderImage> LruImageCache::ready(const ui::Entity<LruImageCache>& cache,
                                                            const std::filesystem::path& path) {
  auto found = stores().find(cache.id().value);
  if (found == stores().end()) return nullptr;
  const std::shared_ptr<Store> store = found->second.lock();
  if (!store) return nullptr;
  auto entry = store->entries.find(path.string());
  if (entry == store->entries.end() || !entry->second.image) return nullptr;
  // A hit here counts as a use and delays eviction, just as in get.
  entry->second.used = ++store->clock;
  return entry->second.image;
}

// Counts pictures, not entries: loading and failed paths take no room in the capacity.
std::size_t LruImageCache::size() const {
  return static_cast<std::size_t>(std::count_if(store_->entries.begin(), store_->entries.end(),
                                                [](const auto& e) { return e.second.image != nullptr; }));
}

LruImageCache::Answer LruImageCache::get(const std::filesystem::path& path,
                                         ui::Context<LruImageCache>& cx) {
  std::unordered_map<std::string, Entry>& entries_ = store_->entries;
  const std::string key = path.string();
  if (auto found = entries_.find(key); found != entries_.end()) {
    Entry& entry = found->second;
    if (entry.image) {
      entry.used = ++store_->clock;
      return entry.image;
    }
    // A failed path keeps its entry, so asking again does not read the file again.
    return entry.failed ? Pending::Failed : Pending::Loading;
  }
  // The entry goes in before the load starts, so a second get for the same path finds it and
  // answers Loading.
  entries_.emplace(key, Entry{});
  cx.spawn([path, key](ui::WeakEntity<LruImageCache> self, ui::AsyncApp async) -> ui::Task<void> {
      ui::Task<std::shared_ptr<const ui::RenderImage>> loading =
          async.background().spawn([path] { return load(path); });
      std::shared_ptr<const ui::RenderImage> image = co_await std::move(loading);
      (void)async.update(self, [&](LruImageCache& cache, ui::Context<LruImageCache>& ccx) {
        cache.finish(key, std::move(image), ccx);
      });
    }).detach();
  return Pending::Loading;
}

void LruImageCache::finish(const std::string& key, std::shared_ptr<const ui::RenderImage> image,
                           ui::Context<LruImageCache>& cx) {
  std::unordered_map<std::string, Entry>& entries = store_->entries;
  auto found = entries.find(key);
  // The entry may have been cleared while the file was loading; the picture is then let go.
  if (found == entries.end()) return;
  Entry& entry = found->second;
  entry.failed = image == nullptr;
  entry.image = std::move(image);
  entry.used = ++store_->clock;
  // Beyond the capacity, the pictures used longest ago go, from the atlases too (a view
  // that still draws one has the renderer upload it again).
  while (size() > capacity_) {
    // Being over the capacity means at least one picture exists, so the scan finds one. With
    // capacity 2 and stamps 3, 5 and the new 6, the entry stamped 3 goes, and a later get loads it
    // afresh.
    auto oldest = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->second.image && (oldest == entries.end() || it->second.used < oldest->second.used))
        oldest = it;
    cx.app().drop_image(oldest->second.image);
    entries.erase(oldest);
  }
  cx.notify();
}

} // namespace kelvane::virtual_grid
