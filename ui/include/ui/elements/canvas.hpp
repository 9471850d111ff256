// ui/elements/canvas.hpp: an element painted by closures.
//
// canvas(prepaint, paint) is sized by its style. At prepaint, prepaint(Bounds, Window&,
// App&) -> S runs with its laid-out bounds (it may set element offsets, read layout
// and record what paint needs); at paint, paint(Bounds, S&, Window&, App&) paints with
// the window's paint calls. A prepaint that returns nothing gives paint(Bounds,
// Window&, App&). The box's own background, border and shadows paint first, and the
// closure paints under the box's opacity and clip.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <ui/element.hpp>
#include <ui/elements/div.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>

namespace ui {

template <class Prepaint, class Paint>
class Canvas : public Element, public Styled<Canvas<Prepaint, Paint>> {
  using State = std::invoke_result_t<Prepaint&, Bounds, Window&, App&>;
  static constexpr bool kStateless = std::is_void_v<State>;
  using Kept = std::conditional_t<kStateless, bool, State>;

 public:
  Canvas(Prepaint prepaint, Paint paint)
      : prepaint_(std::move(prepaint)), paint_(std::move(paint)) {}

  StyleRefinement& style() { return style_; }

  Canvas&& id(ElementId id) && {
    id_ = std::move(id);
    return std::move(*this);
  }
  Canvas& id(ElementId id) & {
    id_ = std::move(id);
    return *this;
  }

  std::optional<ElementId> id() const override { return id_; }

  LayoutId request_layout(Window& window, App&) override {
    computed_ = Style{};
    computed_.refine(style_);
    return window.request_layout(computed_, {});
  }

  void prepaint(const Bounds& bounds, Window& window, App& app) override {
    detail::prepaint_styled(computed_, bounds, window, [&] {
      if constexpr (kStateless) {
        prepaint_(bounds, window, app);
        state_.emplace(true);
      } else {
        state_.emplace(prepaint_(bounds, window, app));
      }
    });
  }

  void paint(const Bounds& bounds, Window& window, App& app) override {
    if (!state_) return;
    detail::paint_styled(computed_, bounds, window, [&] {
      if constexpr (kStateless) {
        paint_(bounds, window, app);
      } else {
        paint_(bounds, *state_, window, app);
      }
    });
  }

 private:
  Prepaint prepaint_;
  Paint paint_;
  StyleRefinement style_;
  std::optional<ElementId> id_;
  Style computed_;
  std::optional<Kept> state_;
};

template <class Prepaint, class Paint>
Canvas<Prepaint, Paint> canvas(Prepaint prepaint, Paint paint) {
  return Canvas<Prepaint, Paint>(std::move(prepaint), std::move(paint));
}

} // namespace ui
