/*
 * Lays out a box from its style alone, with no content size passed to the layout, then paints a
 * vector image over the bounds that box received, using the style resolved in request_layout.
 */
#include <ui/elements/svg.hpp>

#include <ui/elements/div.hpp>
#include <ui/window.hpp>

#include "log.hpp"

namespace ui {

LayoutId Svg::request_layout(Window& window, App&) {
  computed_ = Style{};
  computed_.refine(style_);
  return window.request_layout(computed_, {});
}

void Svg::prepaint(const Bounds& bounds, Window& window, App&) {
  hitbox_ = detail::prepaint_input(interactivity_.get(), computed_, bounds, window);
  detail::prepaint_styled(computed_, bounds, window, [] {});
}

void Svg::paint(const Bounds& bounds, Window& window, App&) {
  detail::paint_input(interactivity_.get(), computed_, hitbox_, window);
  detail::paint_styled(computed_, bounds, window, [&] {
    if (path_.empty()) return;
    Result<void> painted =
        window.paint_svg(bounds, path_.view(), transformation_, window.text_style().color);
    // A failed paint is only logged, so the box's own styling still stands.
    if (!painted) UI_LOG_WARN("svg \"{}\": {}", path_.view(), painted.error().full_text());
  });
}

} // namespace ui
