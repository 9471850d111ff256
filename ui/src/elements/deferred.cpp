#include <ui/elements/deferred.hpp>

#include <algorithm>
#include <tuple>

#include <ui/window.hpp>

#include "window/deferred_draws.hpp"
#include "window/window_state.hpp"

namespace ui {

// ---------------------------------------------------------------------------------------
// The element.

LayoutId Deferred::request_layout(Window& window, App&) {
  if (child_) {
    entry_ = window.state().deferred.add(window, std::move(child_), priority_);
    registered_ = true;
  }
  // It takes no room where it stands; its position is still wanted.
  LayoutStyle placeholder;
  placeholder.position = Position::Absolute;
  return window.request_layout(placeholder, {});
}

void Deferred::prepaint(const Bounds& bounds, Window& window, App&) {
  if (registered_) window.state().deferred.set_origin(entry_, bounds.origin);
}

// ---------------------------------------------------------------------------------------
// The window's deferred draws.

namespace detail {

void DeferredDraws::clear() {
  draws_.clear();
  sorted_.clear();
  current_ = nullptr;
  laid_out_ = 0;
}

std::size_t DeferredDraws::add(Window& window, AnyElement child, int priority) {
  const Window::State& s = window.state();
  DeferredDraw draw;
  draw.child = std::move(child);
  draw.priority = current_ ? std::max(priority, current_->priority) : priority;
  draw.depth = current_ ? current_->depth + 1 : 0;
  draw.order = draws_.size();
  draw.ids = s.ids;
  draw.text_style = s.text_styles.empty() ? TextStyle{} : s.text_styles.back();
  draw.views = s.views;
  draws_.push_back(std::move(draw));
  return draws_.size() - 1;
}

void DeferredDraws::set_origin(std::size_t index, Point origin) {
  if (index >= draws_.size()) return;
  draws_[index].origin = origin;
  draws_[index].placed = true;
}

template <class F> void DeferredDraws::in_context(Window& window, DeferredDraw& draw, F&& f) {
  Window::State& s = window.state();
  // A deferred child keeps the ids, text style and views it stood under, and is drawn
  // above everything else, unclipped and at full opacity.
  std::vector<ElementId> ids = std::exchange(s.ids, draw.ids);
  std::vector<TextStyle> styles = std::exchange(s.text_styles, {draw.text_style});
  std::vector<EntityId> views = std::exchange(s.views, draw.views);
  std::vector<ContentMask> masks =
      std::exchange(s.masks, {ContentMask{Bounds{{0, 0}, window.viewport_size()}, std::nullopt}});
  std::vector<Point> offsets = std::exchange(s.offsets, {Point{}});
  std::vector<float> opacities = std::exchange(s.opacities, {1.0f});
  f();
  s.ids = std::move(ids);
  s.text_styles = std::move(styles);
  s.views = std::move(views);
  s.masks = std::move(masks);
  s.offsets = std::move(offsets);
  s.opacities = std::move(opacities);
}

void DeferredDraws::layout(Window& window, App& app, Size viewport, float rem) {
  viewport_ = viewport;
  rem_ = rem;
  layout_new(window, app);
}

void DeferredDraws::layout_new(Window& window, App& app) {
  if (laid_out_ == draws_.size()) return;
  Window::State& s = window.state();
  // Nested deferred elements register while their enclosing one lays out, so the list
  // grows as it is walked.
  for (; laid_out_ < draws_.size(); ++laid_out_) {
    DeferredDraw& draw = draws_[laid_out_];
    current_ = &draw;
    in_context(window, draw, [&] {
      LayoutId child = draw.child.request_layout(window, app);
      // Laid out like the window's own root: percentages resolve against the viewport.
      LayoutStyle frame;
      frame.flex_direction = FlexDirection::Column;
      frame.width = px(viewport_.width);
      frame.height = px(viewport_.height);
      draw.root = s.layout.request_layout(frame, std::span(&child, 1));
      s.layout.compute_layout(
          draw.root,
          {AvailableSpace::definite(viewport_.width), AvailableSpace::definite(viewport_.height)},
          rem_);
    });
  }
  current_ = nullptr;
  sorted_.resize(draws_.size());
  for (std::size_t i = 0; i < sorted_.size(); ++i)
    sorted_[i] = i;
  std::stable_sort(sorted_.begin(), sorted_.end(), [&](std::size_t a, std::size_t b) {
    const DeferredDraw& x = draws_[a];
    const DeferredDraw& y = draws_[b];
    return std::tie(x.priority, x.depth, x.order) < std::tie(y.priority, y.depth, y.order);
  });
}

void DeferredDraws::prepaint(Window& window, App& app) {
  // A list builds its rows while the main tree prepaints: what they deferred is laid out
  // now, and so is what a deferred list registers during this pass.
  do {
    layout_new(window, app);
    // In order, so that a nested one learns where it stands before its own turn.
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
      DeferredDraw& draw = draws_[sorted_[i]];
      if (!draw.placed || draw.prepainted) continue;
      draw.prepainted = true;
      in_context(window, draw, [&] {
        window.with_element_offset(draw.origin, [&] { draw.child.prepaint(window, app); });
      });
    }
  } while (laid_out_ < draws_.size());
}

void DeferredDraws::paint(Window& window, App& app) {
  for (std::size_t index : sorted_) {
    DeferredDraw& draw = draws_[index];
    if (!draw.placed) continue;
    in_context(window, draw, [&] { draw.child.paint(window, app); });
  }
}

} // namespace detail

} // namespace ui
