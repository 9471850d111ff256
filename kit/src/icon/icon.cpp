/*
 * Links icon names to asset paths and asset paths to embedded SVG bytes. An icon element carries a
 * path and no bytes; these are found when the asset source is asked for that path. KitAssetSource
 * lays the application's own assets over the embedded ones, so both are served from one place.
 */
#include <kelvane/icon.hpp>

#include <array>

#include "embedded/embedded.hpp"

namespace kelvane::icon {
namespace {

// The position is the link: icon_path indexes this table by IconName, and load uses the same index
// into embedded_icons. A new icon must take the same place in all three.
constexpr std::array<std::string_view, kIconCount> kPaths{
    "icons/check.svg",        "icons/chevron-down.svg",
    "icons/chevron-up.svg",   "icons/chevron-left.svg",
    "icons/chevron-right.svg", "icons/close.svg",
    "icons/close-thin.svg",   "icons/info.svg",
    "icons/warning.svg",      "icons/search.svg",
    "icons/minus.svg",        "icons/circle.svg",
    "icons/loader.svg",       "icons/copy.svg",
    "icons/save.svg",         "icons/settings.svg",
    "icons/keyboard.svg",     "icons/square-mouse-pointer.svg",
    "icons/panel-right.svg",  "icons/panel-bottom.svg",
    "icons/refresh.svg"};

// Owns the application's source, which may be null; then only the kit's icons are served.
class KitAssetSource final : public ui::AssetSource {
 public:
  explicit KitAssetSource(std::unique_ptr<ui::AssetSource> own) : own_(std::move(own)) {}

  std::optional<std::span<const std::byte>> load(std::string_view path) override {
    if (own_) {
      // The application is asked first, so it can replace a kit icon by providing the same path.
      if (std::optional<std::span<const std::byte>> bytes = own_->load(path)) return bytes;
    }
    return icon::load(path);
  }

  ui::Result<std::vector<std::string>> list(std::string_view prefix) override {
    std::vector<std::string> paths;
    if (own_) {
      ui::Result<std::vector<std::string>> mine = own_->list(prefix);
      // A failed listing is passed on as it is, without the kit's paths.
      if (!mine) return mine;
      paths = std::move(*mine);
    }
    // Added after the application's paths with no check for duplicates, so a replaced icon is
    // listed twice.
    for (const ui::SharedString& path : icon::list(prefix)) paths.push_back(path.str());
    return paths;
  }

 private:
  std::unique_ptr<ui::AssetSource> own_;
};

} // namespace

std::unique_ptr<ui::AssetSource> asset_source(std::unique_ptr<ui::AssetSource> own) {
  return std::make_unique<KitAssetSource>(std::move(own));
}

// flex_none keeps the icon at its given size in a crowded row.
ui::Svg icon(const IconSource& source, ui::Length size, ui::Hsla color) {
  return ui::svg().path(source.path()).size(size).flex_none().text_color(color);
}

std::string_view icon_path(IconName name) {
  return kPaths[static_cast<std::size_t>(name)];
}

// A source that holds neither a name nor an asset path gives an empty path.
ui::SharedString IconSource::path() const {
  if (const IconName* name = std::get_if<IconName>(&value)) return ui::SharedString(icon_path(*name));
  if (const AssetPath* asset = std::get_if<AssetPath>(&value)) return asset->path;
  return ui::SharedString();
}

// Keeps the table's order; an empty prefix matches every icon.
std::vector<ui::SharedString> list(std::string_view prefix) {
  std::vector<ui::SharedString> paths;
  for (std::string_view path : kPaths) {
    if (!path.starts_with(prefix)) continue;
    // Nothing is allocated when no path matches.
    if (paths.empty()) paths.reserve(4);
    paths.emplace_back(path);
  }
  return paths;
}

std::optional<std::span<const std::byte>> load(std::string_view path) {
  // Paths of other lengths are ruled out before any bytes are compared.
  for (std::size_t i = 0; i < kPaths.size(); ++i) {
    if (kPaths[i].size() == path.size() && kPaths[i] == path) return detail::embedded_icons()[i];
  }
  return std::nullopt;
}

} // namespace kelvane::icon
