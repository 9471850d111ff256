// kelvane/list/image_cache.hpp: decoded pictures (covers) kept for the views that draw
// many of them, at most `capacity`, the least recently used going first.
//
// An entity the application keeps; its views ask it for a picture by file path inside
// an update of it. A picture not held yet is read and decoded on the background
// executor, and the cache notifies once it is ready (or has failed). When the cache is
// released it drops every picture it holds from the windows' texture atlases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

#include <ui/app.hpp>
#include <ui/entity.hpp>
#include <ui/image.hpp>

namespace kelvane::virtual_grid {

class LruImageCache {
 public:
  enum class Pending : std::uint8_t { Loading, Failed };
  using Answer = std::variant<std::shared_ptr<const ui::RenderImage>, Pending>;

  // A capacity below 1 counts as 1.
  static ui::Entity<LruImageCache> create(std::size_t capacity, ui::App& app);

  // The picture at `path`, or where its loading stands (a failure stays failed).
  Answer get(const std::filesystem::path& path, ui::Context<LruImageCache>& cx);
  // The picture at `path` when it is decoded already, as used now, read without a read
  // of the cache: a view that has its picture needs no new frame when others load. A
  // view that gets none asks get() and so hears of the load.
  static std::shared_ptr<const ui::RenderImage> ready(const ui::Entity<LruImageCache>& cache,
                                                      const std::filesystem::path& path);

  std::size_t capacity() const { return capacity_; }
  // The decoded pictures held now.
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<const ui::RenderImage> image;
    bool failed = false;
    std::uint64_t used = 0;
  };
  // Shared with ready(), which finds it by the cache's entity.
  struct Store {
    std::unordered_map<std::string, Entry> entries;
    std::uint64_t clock = 0;
  };
  // The caches' stores by entity. Main thread only, as the entities are.
  static std::unordered_map<std::uint64_t, std::weak_ptr<Store>>& stores();
  explicit LruImageCache(std::size_t capacity)
      : capacity_(capacity < 1 ? 1 : capacity), store_(std::make_shared<Store>()) {}
  void finish(const std::string& key, std::shared_ptr<const ui::RenderImage> image,
              ui::Context<LruImageCache>& cx);

  std::size_t capacity_;
  std::shared_ptr<Store> store_;
};

} // namespace kelvane::virtual_grid
