// The one element that shows a cover anywhere in the window: the picture cropped to cover
// its box and rounded at the corners, or, while there is no picture, a placeholder that
// the caller chooses. Built by its caller every frame; owns nothing. Decoded pictures of
// cover files live in the image cache the caller hands over. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include <kelvane/list/image_cache.hpp>
#include <tembro_library/store/keys.hpp>
#include <ui/color.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/geometry.hpp>
#include <ui/image.hpp>
#include <ui/window.hpp>

namespace tembro::views::cover_image {

enum class Placeholder : std::uint8_t { Tile = 0, Large = 1, Compact = 2 };

using Picture = std::shared_ptr<const ui::RenderImage>;
// Nothing, a decoded picture, or a cover file to ask the cache for.
using Source = std::variant<std::monostate, Picture, std::filesystem::path>;

// Where a picture of `picture` size is drawn so that it covers `box`, centred.
ui::Bounds cover_rect(const ui::Bounds& box, ui::Size picture);

// White on a fill darker than Oklab lightness 0.7, black otherwise.
ui::Hsla contrast_on(ui::Hsla fill);

struct CoverImage {
  Source source;
  ui::Entity<kelvane::virtual_grid::LruImageCache> image_cache;
  Placeholder placeholder = Placeholder::Tile;
  float placeholder_size = 0.0f;  // the compact placeholder's icon is 16 px smaller
  std::optional<ui::Hsla> accent; // none: the theme's primary
  float corner_radius = 8.0f;
  tembro_library::store::LibraryCategoryKind kind =
      tembro_library::store::LibraryCategoryKind::Album;

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;
};

} // namespace tembro::views::cover_image
