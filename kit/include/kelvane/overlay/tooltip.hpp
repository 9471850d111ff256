// kelvane/overlay/tooltip.hpp: a short text in a small dark panel beside an element.
//
// A Tooltip wraps one element (usually an icon button) and is built anew every frame.
// Its panel shows after the pointer has rested on the element for 150 ms, or at once
// when the element receives keyboard focus; it hides 80 ms after the pointer leaves, at
// once on a left press (and stays hidden until the pointer has left), and when keyboard
// focus leaves. Focus handed back by a closing dialog does not open it. Only one tooltip
// of the application is open at a time. The panel fades over 140 ms, sits above the
// element (flipping and sliding to stay in the window) and paints above every dialog
// layer and the toast stack. UI thread only.
#pragma once

#include <optional>

#include <kelvane/button/button.hpp>
#include <kelvane/overlay/bounds_probe.hpp>
#include <kelvane/overlay/placement.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/shared_string.hpp>
#include <ui/task.hpp>

namespace kelvane::overlay::tooltip {

inline constexpr ui::Duration kShowDelay = std::chrono::milliseconds(150);
inline constexpr ui::Duration kHideDelay = std::chrono::milliseconds(80);
inline constexpr ui::Duration kFade = std::chrono::milliseconds(140);
// Above every dialog layer and the toast stack.
inline constexpr int kTooltipPriority = 1'000'100;

// What a tooltip keeps between frames, under the child "tooltip" of its id.
struct TooltipState {
  std::optional<ui::Task<void>> show_task; // the pending show or hide; replacing cancels
  AnchorCell anchor_bounds = std::make_shared<ui::Bounds>();
  ui::FocusHandle focus; // tracked by the anchor wrapper
  bool hover_open = false;
  bool hovered = false;
  bool focus_open = false;
  bool suppressed = false;

  // After `delay`, sets hover_open to `show` (making this the active tooltip when
  // showing) and redraws the window; cancels the pending one. Ends silently when the
  // window or the state is gone by then.
  static void schedule_show(const ui::Entity<TooltipState>& state, bool show, ui::Duration delay,
                            ui::Window& window, ui::App& app);
};

class Tooltip {
 public:
  template <ui::IntoElement E>
  Tooltip(ui::ElementId id, ui::SharedString text, E&& child)
      : id_(std::move(id)), text_(std::move(text)),
        child_(ui::into_any_element(std::forward<E>(child))) {}

  Tooltip&& align(Align a) && {
    align_ = a;
    return std::move(*this);
  }
  Tooltip&& side(Side s) && {
    side_ = s;
    return std::move(*this);
  }

  static ui::Entity<TooltipState> use_state(const ui::ElementId& id, ui::Window& window,
                                            ui::App& app);

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;

 private:
  ui::ElementId id_;
  ui::SharedString text_;
  ui::AnyElement child_;
  Align align_ = Align::Center;
  Side side_ = Side::Top;
};

// A tooltip around an icon button.
Tooltip attach_to_icon_button(ui::ElementId id, ui::SharedString text, button::IconButton button);

} // namespace kelvane::overlay::tooltip
