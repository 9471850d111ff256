// The asset source the application installed, and App's image calls.
#include <ui/assets.hpp>

#include <memory>
#include <utility>

#include <ui/app.hpp>
#include <ui/image.hpp>
#include <ui/window.hpp>

#include "runtime/assets.hpp"
#include "runtime/image_cache.hpp"

namespace ui {
namespace {

// What an application without assets has: painting an icon then fails with
// AssetNotFound instead of reaching for a source that is not there.
class EmptyAssetSource final : public AssetSource {
 public:
  std::optional<std::span<const std::byte>> load(std::string_view) override { return std::nullopt; }
  Result<std::vector<std::string>> list(std::string_view) override {
    return std::vector<std::string>{};
  }
};

struct InstalledAssets {
  std::unique_ptr<AssetSource> source = std::make_unique<EmptyAssetSource>();
};

} // namespace

AssetSource& App::asset_source() {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return *default_global<InstalledAssets>().source;
}

void App::drop_image(std::shared_ptr<const RenderImage> image) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  if (!image) return;
  for (const AnyWindowHandle& handle : windows())
    if (Window* window = detail::live_window(*this, handle.id())) window->drop_image(image);
  detail::forget_decoded_image(*this, image->id());
}

void Application::set_asset_source(std::unique_ptr<AssetSource> source) {
  detail::install_asset_source(*app_, std::move(source));
}

namespace detail {

void install_asset_source(App& app, std::unique_ptr<AssetSource> source) {
  if (!source) source = std::make_unique<EmptyAssetSource>();
  app.default_global<InstalledAssets>().source = std::move(source);
}

} // namespace detail

} // namespace ui
