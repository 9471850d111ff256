// ui/elements/div.hpp: the styled container.
//
// div() is a flex container (a row unless told otherwise) with the builder calls of
// ui/style.hpp, children, an optional id and an accessibility role. It paints, in this
// order: its shadows, its background and border (one quad), then its children under
// its opacity, its text style and, when its overflow is hidden or scrolls, a content
// mask of its bounds rounded by its corner radii. An invisible div is laid out and
// paints nothing, children included.
//
// A div that takes the pointer (listeners, focus, state styles, a cursor, a group, a
// scroll container, the window drag area) inserts a hitbox in prepaint, before its
// children's, so they lie on top. An invisible div and everything inside it insert none
// and take no pointer input.
//
// State styles (hover, active, group_hover, drag_over_paths) need an id; debug builds
// abort without one. Those that touch only paint properties follow this frame's hit
// test; those that touch layout follow the last one, and the frame after a change lays
// the element out again.
//
// An overflow_*_scroll div scrolls its children by its ScrollHandle (track_scroll), or
// else by one it keeps under its id; the wheel moves it 3 rem a line while it can move.
#pragma once

#include <memory>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

#include <ui/accessibility.hpp>
#include <ui/element.hpp>
#include <ui/fn.hpp>
#include <ui/interactive.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>

namespace ui {

// The state styles of an element, applied while the pointer or a drag says so.
struct StateStyles {
  std::optional<StyleRefinement> hover;
  std::optional<StyleRefinement> active;
  std::optional<StyleRefinement> drag_over_paths;
  std::optional<SharedString> group; // this element's group name
  std::optional<std::pair<SharedString, StyleRefinement>> group_hover;

  bool any_needs_id() const { return hover || active || drag_over_paths || group_hover; }
};

namespace detail {

// The part of painting that every styled element shares: opacity, visibility, text
// style, shadows, background and border, then `content` under the clip.
void paint_box(const Style& style, const Bounds& bounds, Window& window);
std::optional<ContentMask> clip_of(const Style& style, const Bounds& bounds, float rem_size);

template <class F>
void paint_styled(const Style& style, const Bounds& bounds, Window& window, F&& content) {
  if (!style.visible) return;
  window.with_element_opacity(style.opacity, [&] {
    window.with_text_style(style.text, [&] {
      paint_box(style, bounds, window);
      window.with_content_mask(clip_of(style, bounds, window.rem_size()), content);
    });
  });
}

template <class F>
void prepaint_styled(const Style& style, const Bounds& bounds, Window& window, F&& content) {
  window.with_text_style(style.text, [&] {
    window.with_content_mask(clip_of(style, bounds, window.rem_size()), content);
  });
}

// The input of a leaf element (svg, img): a hitbox when it takes the pointer and is
// visible, and its node for key dispatch, at prepaint; its listeners and cursor at paint.
std::optional<Hitbox> prepaint_input(Interactivity* interactivity, const Style& style,
                                     const Bounds& bounds, Window& window);
void paint_input(Interactivity* interactivity, const Style& style,
                 const std::optional<Hitbox>& hitbox, Window& window);

} // namespace detail

class Div : public Element, public Styled<Div>, public Interactive<Div> {
 public:
  Div() = default;

  StyleRefinement& style() { return style_; }
  const StyleRefinement& style() const { return style_; }
  Interactivity& interactivity() {
    if (!interactivity_) interactivity_ = std::make_unique<Interactivity>();
    return *interactivity_;
  }

  Div&& id(ElementId id) && {
    id_ = std::move(id);
    return std::move(*this);
  }
  Div& id(ElementId id) & {
    id_ = std::move(id);
    return *this;
  }

  template <IntoElement E> Div&& child(E&& element) && {
    children_.push_back(into_any_element(std::forward<E>(element)));
    return std::move(*this);
  }
  template <IntoElement E> Div& child(E&& element) & {
    children_.push_back(into_any_element(std::forward<E>(element)));
    return *this;
  }
  // Each item of the range becomes a child, in order.
  template <std::ranges::input_range R> Div&& children(R&& range) && {
    add_children(std::forward<R>(range));
    return std::move(*this);
  }
  template <std::ranges::input_range R> Div& children(R&& range) & {
    add_children(std::forward<R>(range));
    return *this;
  }

  // f(Bounds, Window&, App&) with the laid-out bounds, at prepaint.
  Div&& on_bounds(Fn<void(Bounds, Window&, App&)> f) && {
    on_bounds_.push_back(std::move(f));
    return std::move(*this);
  }
  Div& on_bounds(Fn<void(Bounds, Window&, App&)> f) & {
    on_bounds_.push_back(std::move(f));
    return *this;
  }

  // State styles.
  Div&& hover(StyleRefinement refinement) && { return std::move(hover(std::move(refinement))); }
  Div& hover(StyleRefinement refinement) & {
    states().hover = std::move(refinement);
    return *this;
  }
  Div&& active(StyleRefinement refinement) && { return std::move(active(std::move(refinement))); }
  Div& active(StyleRefinement refinement) & {
    states().active = std::move(refinement);
    return *this;
  }
  Div&& group(SharedString name) && { return std::move(group(std::move(name))); }
  Div& group(SharedString name) & {
    states().group = std::move(name);
    return *this;
  }
  Div&& group_hover(SharedString name, StyleRefinement refinement) && {
    return std::move(group_hover(std::move(name), std::move(refinement)));
  }
  Div& group_hover(SharedString name, StyleRefinement refinement) & {
    states().group_hover.emplace(std::move(name), std::move(refinement));
    return *this;
  }
  Div&& drag_over_paths(StyleRefinement refinement) && {
    return std::move(drag_over_paths(std::move(refinement)));
  }
  Div& drag_over_paths(StyleRefinement refinement) & {
    states().drag_over_paths = std::move(refinement);
    return *this;
  }
  // None when the element has no state styles.
  const StateStyles* state_styles() const { return states_.get(); }

  // Accessibility.
  Div&& role(Role r) && { return std::move(role(r)); }
  Div& role(Role r) & {
    accessibility().role = r;
    return *this;
  }
  Div&& a11y_label(SharedString label) && { return std::move(a11y_label(std::move(label))); }
  Div& a11y_label(SharedString label) & {
    accessibility().label = std::move(label);
    return *this;
  }
  Div&& a11y_selected(bool selected) && { return std::move(a11y_selected(selected)); }
  Div& a11y_selected(bool selected) & {
    accessibility().selected = selected;
    return *this;
  }
  Div&& a11y_disabled(bool disabled) && { return std::move(a11y_disabled(disabled)); }
  Div& a11y_disabled(bool disabled) & {
    accessibility().disabled = disabled;
    return *this;
  }
  Div&& a11y_toggled(Toggle toggled) && { return std::move(a11y_toggled(toggled)); }
  Div& a11y_toggled(Toggle toggled) & {
    accessibility().toggled = toggled;
    return *this;
  }
  Div&& a11y_position_in_set(std::size_t index, std::size_t count) && {
    return std::move(a11y_position_in_set(index, count));
  }
  Div& a11y_position_in_set(std::size_t index, std::size_t count) & {
    accessibility().position_in_set = PositionInSet{index, count};
    return *this;
  }
  Div&& a11y_value(double value, double min, double max) && {
    return std::move(a11y_value(value, min, max));
  }
  Div& a11y_value(double value, double min, double max) & {
    accessibility().value = AccessibleValue{value, min, max};
    return *this;
  }

  std::optional<ElementId> id() const override { return id_; }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

  // The style this frame laid out with (valid from request_layout on).
  const Style& computed_style() const { return computed_; }

 private:
  StateStyles& states() {
    if (!states_) states_ = std::make_unique<StateStyles>();
    return *states_;
  }
  AccessibilityProperties& accessibility() {
    if (!accessibility_) accessibility_ = std::make_unique<AccessibilityProperties>();
    return *accessibility_;
  }
  template <class R> void add_children(R&& range) {
    for (auto&& item : range) {
      if constexpr (std::is_lvalue_reference_v<R>) {
        children_.push_back(into_any_element(item));
      } else {
        children_.push_back(into_any_element(std::move(item)));
      }
    }
  }

  StyleRefinement style_;
  std::optional<ElementId> id_;
  std::vector<AnyElement> children_;
  std::vector<Fn<void(Bounds, Window&, App&)>> on_bounds_;
  // Both rare, so they live apart and a plain div stays small.
  std::unique_ptr<StateStyles> states_;
  std::unique_ptr<AccessibilityProperties> accessibility_;
  std::unique_ptr<Interactivity> interactivity_;
  Style computed_;
  std::vector<LayoutId> child_layouts_;
  LayoutId layout_id_{};
  std::optional<Hitbox> hitbox_; // this frame's, from prepaint
  std::size_t path_hash_ = 0;
};

inline Div div() {
  return Div();
}

} // namespace ui
