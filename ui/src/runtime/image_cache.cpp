#include "runtime/image_cache.hpp"

#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ui/app.hpp>
#include <ui/window.hpp>

namespace ui::detail {
namespace {

struct DecodedImages {
  struct Entry {
    // The encoded images with this hash that have been painted; the entry goes when
    // they all have.
    std::vector<std::weak_ptr<const EncodedImage>> sources;
    bool decoding = true;
    std::shared_ptr<const RenderImage> image;
    std::optional<Error> unreported_error;
    std::vector<WindowId> waiting;
  };
  std::unordered_map<std::uint64_t, Entry> entries;
};

bool has_live_source(const DecodedImages::Entry& entry) {
  for (const std::weak_ptr<const EncodedImage>& source : entry.sources)
    if (!source.expired()) return true;
  return false;
}

void add_source(DecodedImages::Entry& entry, const std::shared_ptr<const EncodedImage>& encoded) {
  std::erase_if(entry.sources, [](const auto& source) { return source.expired(); });
  for (const std::weak_ptr<const EncodedImage>& source : entry.sources)
    if (source.lock() == encoded) return;
  entry.sources.push_back(encoded);
}

void add_waiting(DecodedImages::Entry& entry, WindowId window) {
  for (WindowId id : entry.waiting)
    if (id == window) return;
  entry.waiting.push_back(window);
}

void finish_decode(App& app, std::uint64_t hash, Result<std::shared_ptr<RenderImage>> decoded) {
  DecodedImages& cache = app.default_global<DecodedImages>();
  auto found = cache.entries.find(hash);
  if (found == cache.entries.end()) return; // forgotten meanwhile
  DecodedImages::Entry& entry = found->second;
  entry.decoding = false;
  if (decoded) {
    entry.image = std::move(*decoded);
  } else {
    entry.unreported_error = std::move(decoded.error());
  }
  std::vector<WindowId> waiting = std::move(entry.waiting);
  for (WindowId id : waiting)
    if (Window* window = live_window(app, id)) window->refresh();
}

void start_decode(App& app, std::shared_ptr<const EncodedImage> encoded) {
  app.spawn([encoded = std::move(encoded)](AsyncApp cx) -> Task<void> {
       // The closure holds the bytes, so they outlive the decode whatever the app drops.
       // The task is named rather than awaited as a temporary: GCC 12 destroys a
       // temporary of a co_await expression twice, and this closure owns a shared_ptr.
       Task<Result<std::shared_ptr<RenderImage>>> decoding =
           cx.background().spawn([encoded]() -> Result<std::shared_ptr<RenderImage>> {
             try {
               return decode_image(encoded->bytes);
             } catch (const std::exception& e) {
               return tl::unexpected(Error::image_decode(e.what()));
             }
           });
       Result<std::shared_ptr<RenderImage>> decoded = co_await std::move(decoding);
       const std::uint64_t hash = encoded->hash;
       // Fails only when the app is shutting down, and then nobody waits for the image.
       (void)cx.update([&](App& a) { finish_decode(a, hash, std::move(decoded)); });
     })
      .detach();
}

} // namespace

Result<std::shared_ptr<const RenderImage>>
decoded_image(App& app, const Window& window, const std::shared_ptr<const EncodedImage>& encoded) {
  DecodedImages& cache = app.default_global<DecodedImages>();
  auto found = cache.entries.find(encoded->hash);
  if (found == cache.entries.end()) {
    // A new picture: the moment to let go of those nobody can paint any more.
    std::erase_if(cache.entries, [](const auto& entry) { return !has_live_source(entry.second); });
    found = cache.entries.emplace(encoded->hash, DecodedImages::Entry{}).first;
    add_source(found->second, encoded);
    add_waiting(found->second, window.id());
    start_decode(app, encoded);
    return nullptr;
  }
  DecodedImages::Entry& entry = found->second;
  add_source(entry, encoded);
  if (entry.decoding) {
    add_waiting(entry, window.id());
    return nullptr;
  }
  if (entry.unreported_error) {
    Error error = std::move(*entry.unreported_error);
    entry.unreported_error.reset();
    return tl::unexpected(std::move(error));
  }
  return entry.image;
}

void forget_decoded_image(App& app, std::uint64_t image_id) {
  DecodedImages& cache = app.default_global<DecodedImages>();
  std::erase_if(cache.entries, [image_id](const auto& entry) {
    return entry.second.image && entry.second.image->id() == image_id;
  });
}

} // namespace ui::detail
