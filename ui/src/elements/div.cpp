#include <ui/elements/div.hpp>

#include <limits>

#include <ui/detail/assert.hpp>

namespace ui {

namespace detail {

namespace {

bool any_border(const Edges<float>& widths) {
  return widths.top > 0 || widths.right > 0 || widths.bottom > 0 || widths.left > 0;
}

bool any_radius(const Corners<float>& radii) {
  return radii.top_left > 0 || radii.top_right > 0 || radii.bottom_right > 0 ||
         radii.bottom_left > 0;
}

} // namespace

void paint_box(const Style& style, const Bounds& bounds, Window& window) {
  const Corners<float> radii = style.resolved_radii(bounds.size, window.rem_size());
  if (!style.shadows.empty()) window.paint_shadows(bounds, radii, style.shadows);
  const Edges<float>& borders = style.layout.border;
  const Hsla border_color = style.border_color.value_or(window.text_style().color);
  const bool border = any_border(borders) && border_color.a > 0;
  if (style.background.is_transparent() && !border) return;
  window.paint_quad(PaintQuad{
      .bounds = bounds,
      .corner_radii = radii,
      .background = style.background,
      .border_widths = border ? borders : Edges<float>{},
      .border_color = border ? border_color : transparent_black(),
      .border_style = style.border_style,
  });
}

std::optional<ContentMask> clip_of(const Style& style, const Bounds& bounds, float rem_size) {
  const bool x = style.clips_x();
  const bool y = style.clips_y();
  if (!x && !y) return std::nullopt;
  // An axis that does not clip reaches as far as any content could.
  constexpr float kFar = std::numeric_limits<float>::max() / 4;
  Bounds clip = bounds;
  if (!x) {
    clip.origin.x = -kFar;
    clip.size.width = 2 * kFar;
  }
  if (!y) {
    clip.origin.y = -kFar;
    clip.size.height = 2 * kFar;
  }
  ContentMask mask{clip, std::nullopt};
  Corners<float> radii = style.resolved_radii(bounds.size, rem_size);
  if (x && y && any_radius(radii)) mask.rounded = radii;
  return mask;
}

} // namespace detail

LayoutId Div::request_layout(Window& window, App& app) {
  computed_ = Style{};
  computed_.refine(style_);
  if (states_ && states_->any_needs_id() && !id_) {
#ifndef NDEBUG
    detail::fatal("a div with hover, active, group_hover or drag_over_paths styles needs an "
                  "id: state styles are kept under the element's id");
#endif
    *states_ = StateStyles{.group = states_->group};
  }
  child_layouts_.clear();
  child_layouts_.reserve(children_.size());
  window.with_text_style(computed_.text, [&] {
    for (AnyElement& child : children_)
      child_layouts_.push_back(child.request_layout(window, app));
  });
  return window.request_layout(computed_, child_layouts_);
}

void Div::prepaint(const Bounds& bounds, Window& window, App& app) {
  for (Fn<void(Bounds, Window&, App&)>& f : on_bounds_)
    f(bounds, window, app);
  // An invisible element takes no input.
  if (window_drag_area_ && computed_.visible) {
    window.set_window_drag_area(window.insert_hitbox(bounds, HitboxBehavior::Normal));
  }
  detail::prepaint_styled(computed_, bounds, window, [&] {
    for (AnyElement& child : children_)
      child.prepaint(window, app);
  });
}

void Div::paint(const Bounds& bounds, Window& window, App& app) {
  if (!computed_.visible) return;
  const bool accessible = accessibility_ && accessibility_->role;
  if (accessible) window.begin_accessible(*accessibility_, bounds);
  detail::paint_styled(computed_, bounds, window, [&] {
    for (AnyElement& child : children_)
      child.paint(window, app);
  });
  if (accessible) window.end_accessible();
}

} // namespace ui
