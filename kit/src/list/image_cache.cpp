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

ui::Entity<LruImageCache> LruImageCache::create(std::size_t capacity, ui::App& app) {
  return app.new_entity<LruImageCache>([capacity](ui::Context<LruImageCache>& cx) {
    // Whatever is cached goes from every window's atlas with the cache.
    cx.on_release([](LruImageCache& cache, ui::App& a) {
        for (auto& [key, entry] : cache.entries_)
          if (entry.image) a.drop_image(std::move(entry.image));
        cache.entries_.clear();
      }).detach();
    return LruImageCache(capacity);
  });
}

std::size_t LruImageCache::size() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const auto& e) { return e.second.image != nullptr; }));
}

LruImageCache::Answer LruImageCache::get(const std::filesystem::path& path,
                                         ui::Context<LruImageCache>& cx) {
  const std::string key = path.string();
  if (auto found = entries_.find(key); found != entries_.end()) {
    Entry& entry = found->second;
    if (entry.image) {
      entry.used = ++clock_;
      return entry.image;
    }
    return entry.failed ? Pending::Failed : Pending::Loading;
  }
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
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  entry.failed = image == nullptr;
  entry.image = std::move(image);
  entry.used = ++clock_;
  // Beyond the capacity, the pictures used longest ago go, from the atlases too.
  while (size() > capacity_) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.image && (oldest == entries_.end() || it->second.used < oldest->second.used))
        oldest = it;
    cx.app().drop_image(oldest->second.image);
    entries_.erase(oldest);
  }
  cx.notify();
}

} // namespace kelvane::virtual_grid
