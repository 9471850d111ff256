/*
 * Draws a picture so that it fills its box, or a placeholder when there is no picture to show.
 * Rendering first settles on one picture handle, taken straight from the source or asked of the
 * image cache by path. With a handle it returns a canvas whose paint step scales and clips the
 * picture once the box's bounds are known. Without one it returns a box with an icon, chosen by
 * library category and, for albums, by placeholder style. A cache answer that holds no picture
 * leads to that same placeholder.
 */
#include <tembro/views/cover_image/cover_image.hpp>

#include <algorithm>

#include <kelvane/color.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro_core/logging/log.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/div.hpp>
#include <ui/scene.hpp>

namespace tembro::views::cover_image {

namespace {

constexpr const char* kLogTarget = "tembro::views::cover_image";

ui::AnyElement placeholder_icon(const char* path, float size, ui::Hsla color) {
  return ui::into_any_element(kelvane::icon::icon(
      kelvane::icon::IconSource(kelvane::icon::AssetPath{path}), ui::px(size), color));
}

} // namespace

// Takes the larger of the two scales, so that the picture covers the box in both directions and
// the excess hangs over evenly. A 100x100 picture in a 200x100 box at the origin scales by 2 to
// 200x200 and starts at y = -50. Raising the picture's sides to at least 1 keeps a zero size from
// dividing by zero.
ui::Bounds cover_rect(const ui::Bounds& box, ui::Size picture) {
  const float width = std::max(picture.width, 1.0f);
  const float height = std::max(picture.height, 1.0f);
  const float scale = std::max(box.size.width / width, box.size.height / height);
  const ui::Size drawn{width * scale, height * scale};
  return ui::Bounds{{box.origin.x + (box.size.width - drawn.width) / 2.0f,
                     box.origin.y + (box.size.height - drawn.height) / 2.0f},
                    drawn};
}

ui::Hsla contrast_on(ui::Hsla fill) {
  return kelvane::color::label_color_for(fill);
}

ui::AnyElement CoverImage::render(ui::Window&, ui::App& app) && {
  using tembro_library::store::LibraryCategoryKind;
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app);
  const ui::Corners<float> radii = ui::Corners<float>::all(corner_radius);

  Picture picture;
  if (const Picture* shared = std::get_if<Picture>(&source)) {
    // A null handle is copied too; the test below then sends it to the placeholder.
    picture = *shared;
  } else if (const std::filesystem::path* path = std::get_if<std::filesystem::path>(&source)) {
    kelvane::virtual_grid::LruImageCache::Answer answer =
        image_cache.update(app, [&](kelvane::virtual_grid::LruImageCache& cache,
                                    ui::Context<kelvane::virtual_grid::LruImageCache>& cx) {
          return cache.get(*path, cx);
        });
    if (const Picture* ready = std::get_if<Picture>(&answer)) picture = *ready;
  }

  ui::Div root = ui::div();
  root.size_full().rounded(ui::px(corner_radius));
  if (picture) {
    root.child(ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                          [picture, radii](ui::Bounds bounds, ui::Window& window, ui::App&) {
                            // A picture without frames has no frame 0 to measure, so it counts as
                            // 1x1.
                            const ui::Size size = picture->frame_count() == 0
                                                      ? ui::Size{1, 1}
                                                      : picture->pixel_size(0);
                            const ui::Bounds drawn = cover_rect(bounds, size);
                            // The rounded corners belong to the box, not to the larger drawn
                            // rectangle, so the mask cuts them and the image is painted with
                            // square ones.
                            window.with_content_mask(ui::ContentMask{bounds, radii}, [&] {
                              ui::Result<void> painted =
                                  window.paint_image(drawn, ui::Corners<float>::all(0.0f), picture);
                              if (!painted) {
                                TEMBRO_LOG_WARN(kLogTarget, "cover paint: {}",
                                                painted.error().full_text());
                              }
                            });
                          })
                   .size_full());
    return ui::into_any_element(std::move(root));
  }

  const ui::Hsla fill = accent.value_or(theme.colors.primary);
  const ui::Hsla muted = surface_tone(theme, 0.562f).opacity(0.9f);
  ui::Div box = ui::div();
  box.size_full().rounded(ui::px(corner_radius)).center();
  switch (kind) {
  case LibraryCategoryKind::Folder:
    box.bg(ui::linear_gradient(135.0f, ui::stop(fill, 0.0f),
                               ui::stop(fill.opacity(0.55f), 1.0f)));
    box.child(placeholder_icon("tembro/folder.svg", 64.0f,
                               contrast_on(theme.colors.primary).opacity(0.9f)));
    break;
  case LibraryCategoryKind::Playlist:
    box.bg(fill);
    box.child(placeholder_icon("tembro/album.svg", 64.0f, contrast_on(fill).opacity(0.9f)));
    break;
  case LibraryCategoryKind::Album:
    switch (placeholder) {
    case Placeholder::Tile:
      box.bg(surface_tone(theme, 0.09f));
      box.child(placeholder_icon("tembro/album.svg", 64.0f, muted));
      break;
    case Placeholder::Large: {
      box.bg(ui::linear_gradient(135.0f, ui::stop(surface_tone(theme, 0.165f), 0.0f),
                                 ui::stop(surface_tone(theme, 0.04f), 1.0f)));
      // The icon asks for 192 px but takes at most 70% of the box: 140 px in a 200 px box.
      ui::Svg icon = kelvane::icon::icon(
          kelvane::icon::IconSource(kelvane::icon::AssetPath{"tembro/album-thin.svg"}), ui::px(192),
          muted);
      icon.max_w(ui::pct(70)).max_h(ui::pct(70)).flex_none();
      box.child(std::move(icon));
      break;
    }
    case Placeholder::Compact:
      // The icon is 16 px smaller than the placeholder and stops at zero: 48 gives 32, and 10
      // gives 0.
      box.child(
          placeholder_icon("tembro/album.svg", std::max(placeholder_size - 16.0f, 0.0f), muted));
      break;
    }
    break;
  }
  root.child(std::move(box));
  return ui::into_any_element(std::move(root));
}

} // namespace tembro::views::cover_image
