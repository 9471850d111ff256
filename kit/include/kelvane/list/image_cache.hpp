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

  std::size_t capacity() const { return capacity_; }
  // The decoded pictures held now.
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<const ui::RenderImage> image;
    bool failed = false;
    std::uint64_t used = 0;
  };
  explicit LruImageCache(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
  void finish(const std::string& key, std::shared_ptr<const ui::RenderImage> image,
              ui::Context<LruImageCache>& cx);

  std::size_t capacity_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t clock_ = 0;
};

} // namespace kelvane::virtual_grid
