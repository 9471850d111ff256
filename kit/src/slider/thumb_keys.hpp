// The keyboard and focus wiring of a slider thumb, shared by both sliders.
#pragma once

#include <memory>
#include <optional>

#include <kelvane/actions.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/slider/value.hpp>
#include <ui/elements/div.hpp>
#include <ui/focus.hpp>
#include <ui/fn.hpp>
#include <ui/window.hpp>

namespace kelvane::slider::detail {

// Calls f(window, app) in the window that rendered the slider last; nothing when it is gone.
template <class F> void in_window(const std::optional<ui::AnyWindowHandle>& handle, ui::App& app, F f) {
  if (!handle) return;
  (void)handle->update(app, [&](ui::Window& window, ui::App& cx) { f(window, cx); });
}

using StepFn = ui::Fn<void(StepKind, ui::Window&, ui::App&)>;

// Key context "Slider", focus tracking and the six step actions (bubble phase), each
// marking the focus as keyboard focus first; a press of any button on the thumb takes
// the focus to it.
inline void wire_thumb(ui::Div& thumb, const ui::FocusHandle& focus, StepFn step) {
  namespace a = actions::slider;
  auto shared = std::make_shared<StepFn>(std::move(step));
  auto on = [shared](StepKind kind) {
    return [shared, kind](const auto&, ui::Window& window, ui::App& app) {
      focus::mark_focus_visible(window, app);
      (*shared)(kind, window, app);
    };
  };
  auto bounds = std::make_shared<ui::Bounds>();
  thumb.key_context("Slider")
      .track_focus(focus)
      .on_bounds([bounds](ui::Bounds b, ui::Window&, ui::App&) { *bounds = b; })
      .capture_any_mouse_down([bounds, focus](const ui::MouseDownEvent& e, ui::Window& window,
                                              ui::App&) {
        if (bounds->contains(e.position) && !focus.is_focused(window)) focus.focus(window);
      });
  thumb.on_action<a::Increase>(on(StepKind::Increase));
  thumb.on_action<a::Decrease>(on(StepKind::Decrease));
  thumb.on_action<a::PageIncrease>(on(StepKind::PageIncrease));
  thumb.on_action<a::PageDecrease>(on(StepKind::PageDecrease));
  thumb.on_action<a::ToMin>(on(StepKind::ToMin));
  thumb.on_action<a::ToMax>(on(StepKind::ToMax));
}

} // namespace kelvane::slider::detail
