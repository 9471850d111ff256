/*
 * Shows one image, scaled into the element's box by its fit. Layout uses the style alone, so the
 * image's own size does not affect the room it gets. Paint resolves the source to a decoded image,
 * fits it to the bounds and clips it where the fitted rectangle differs from the box.
 */
#include <ui/elements/img.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include <ui/elements/div.hpp>
#include <ui/window.hpp>

#include "runtime/image_cache.hpp"
#include "log.hpp"

namespace ui {

Bounds fit_image(const Bounds& box, Size image_size, ObjectFit fit) {
  // Written as a negation so that a NaN size also falls back to the whole box, as a zero one does.
  if (fit == ObjectFit::Fill || !(image_size.width > 0 && image_size.height > 0)) return box;
  const float x_scale = box.size.width / image_size.width;
  const float y_scale = box.size.height / image_size.height;
  // A 200 by 100 image in a 100 by 100 box has scales 0.5 and 1. Cover takes 1 and starts 50 left
  // of the box; the smaller scale gives 100 by 50, starting 25 down.
  const float scale =
      fit == ObjectFit::Cover ? std::max(x_scale, y_scale) : std::min(x_scale, y_scale);
  const Size size{image_size.width * scale, image_size.height * scale};
  return Bounds{{box.origin.x + (box.size.width - size.width) / 2,
                 box.origin.y + (box.size.height - size.height) / 2},
                size};
}

LayoutId Img::request_layout(Window& window, App&) {
  computed_ = Style{};
  computed_.refine(style_);
  return window.request_layout(computed_, {});
}

void Img::prepaint(const Bounds& bounds, Window& window, App&) {
  // Kept for paint, which sets the cursor and handlers on it.
  hitbox_ = detail::prepaint_input(interactivity_.get(), computed_, bounds, window);
  detail::prepaint_styled(computed_, bounds, window, [] {});
}

void Img::paint(const Bounds& bounds, Window& window, App& app) {
  detail::paint_input(interactivity_.get(), computed_, hitbox_, window);
  detail::paint_styled(computed_, bounds, window, [&] {
    // An encoded source is looked up first: its fit needs the decoded size.
    Result<std::shared_ptr<const RenderImage>> image = std::visit(
        [&](const auto& source) -> Result<std::shared_ptr<const RenderImage>> {
          using T = std::decay_t<decltype(source)>;
          if (!source) return tl::unexpected(Error::paint("img() without an image"));
          if constexpr (std::is_same_v<T, std::shared_ptr<const EncodedImage>>) {
            return detail::decoded_image(app, window, source);
          } else {
            return source;
          }
        },
        source_);
    if (!image) {
      UI_LOG_WARN("img: {}", image.error().full_text());
      return;
    }
    if (!*image) return; // decoding, or failed and reported already
    const Corners<float> radii = computed_.resolved_radii(bounds.size, window.rem_size());
    const Bounds target = fit_image(bounds, (*image)->pixel_size(), fit_);
    Result<void> painted;
    // An exact fit needs no mask: the image is rounded by the box's radii directly.
    if (target == bounds) {
      painted = window.paint_image(target, radii, *image, 0, grayscale_);
    } else {
      // Cover reaches past the box and Contain may meet its corners: both are clipped
      // to the box, rounded by its radii.
      std::optional<Corners<float>> rounded;
      if (radii.any_positive()) rounded = radii;
      window.with_content_mask(ContentMask{bounds, rounded}, [&] {
        // No radii here, since the mask does the rounding at the box's corners, not the image's.
        painted = window.paint_image(target, {}, *image, 0, grayscale_);
      });
    }
    if (!painted) UI_LOG_WARN("img: {}", painted.error().full_text());
  });
}

} // namespace ui
