/*
 * Wraps a child in a focusable div that shows a small text panel after a hover delay, or at once
 * on keyboard focus. The handlers only change TooltipState, and the next render combines hover,
 * focus and suppression into one decision. The global OverlayFocus names a single active tooltip,
 * so a tooltip that claims it makes the previous one hide when that one is next rendered. A press,
 * or focus handed back by a dialog, suppresses the tooltip until pointer or focus moves away.
 */
#include <kelvane/overlay/tooltip.hpp>

#include <algorithm>

#include <kelvane/keyed_state.hpp>
#include <kelvane/overlay/anchored.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <kelvane/overlay/presence.hpp>
#include <ui/app.hpp>
#include <ui/elements/deferred.hpp>
#include <ui/elements/div.hpp>
#include <ui/window.hpp>

namespace kelvane::overlay::tooltip {

void TooltipState::schedule_show(const ui::Entity<TooltipState>& state, bool show,
                                 ui::Duration delay, ui::Window& window, ui::App& app) {
  // The task outlives this call, so it takes a weak handle and a window id instead of references.
  // After the wait both are looked up again, and nothing happens if either is gone.
  ui::Task<void> task = app.spawn([weak = state.downgrade(), id = window.id(), show,
                                   delay](ui::AsyncApp cx) -> ui::Task<void> {
    co_await cx.timer(delay);
    (void)cx.update([&](ui::App& a) {
      ui::Window* w = ui::detail::live_window(a, id);
      std::optional<ui::Entity<TooltipState>> s = weak.upgrade();
      if (w == nullptr || !s) return;
      s->update(a, [&](TooltipState& st, ui::Context<TooltipState>& scx) {
        st.hover_open = show;
        scx.notify();
      });
      // Only showing claims the active slot. Hiding leaves it alone, as another tooltip may have
      // taken it during the delay.
      if (show) a.default_global<OverlayFocus>().active_tooltip = s->id();
      w->refresh();
    });
  });
  // The state holds one task at a time, so a newer show or hide takes the place of the pending
  // one.
  state.update(app, [&](TooltipState& st, ui::Context<TooltipState>&) {
    st.show_task = std::move(task);
  });
}

ui::Entity<TooltipState> Tooltip::use_state(const ui::ElementId& id, ui::Window& window,
                                            ui::App& app) {
  // The suffix keeps this state apart from other state stored under the plain id.
  return window.use_keyed_state<TooltipState>(child_id(id, "tooltip"), app,
                                              [](ui::Context<TooltipState>&) {
                                                return TooltipState{};
                                              });
}

ui::AnyElement Tooltip::render(ui::Window& window, ui::App& app) && {
  ui::Entity<TooltipState> state = use_state(id_, window, app);
  const ui::EntityId self = state.id();
  const bool keyboard = window.last_input_was_keyboard();
  const std::optional<ui::FocusHandle> focused = window.focused();

  // The mark a dialog leaves on the focus it gave back lasts only while focus stays there.
  bool restored = false;
  // Checked first because default_global would create the value, and rendering a tooltip alone
  // should not do that.
  if (app.has_global<OverlayFocus>()) {
    OverlayFocus& overlay = app.default_global<OverlayFocus>();
    if (overlay.restore_focus) {
      if (focused && *focused == *overlay.restore_focus)
        restored = true;
      else
        overlay.restore_focus.reset();
    }
  }

  const auto [open, anchor] =
      state.update(app, [&](TooltipState& s, ui::Context<TooltipState>&) {
        const bool focus_within = s.focus.contains_focused(window, app);
        if (!focus_within) {
          s.focus_open = false;
          // Suppression ends only when focus and pointer are both away. Otherwise a pressed button
          // would show its tooltip again under a resting pointer.
          if (!s.hovered) s.suppressed = false;
        } else if (keyboard && !s.focus_open && !s.suppressed) {
          // Focus returned by a closing dialog is not a visit by the user. It suppresses the
          // tooltip, which stays hidden on later renders even after the mark is cleared.
          if (restored) {
            s.suppressed = true;
          } else {
            s.focus_open = true;
            app.default_global<OverlayFocus>().active_tooltip = self;
          }
        }
        const bool active = app.has_global<OverlayFocus>() &&
                            app.default_global<OverlayFocus>().active_tooltip == self;
        // Suppression beats both reasons to show, and empty text never opens a panel. A tooltip
        // with hover_open still set but another one active is hidden as well.
        const bool shown = active && !s.suppressed && !text_.empty() && (s.hover_open || s.focus_open);
        return std::pair{shown, s.anchor_bounds};
      });

  const float v = motion::presence(child_id(id_, "presence"), open ? 1.0f : 0.0f,
                                   {ui::Duration::zero(), kFade, ui::ease::ease_out_cubic},
                                   window, app);

  const ui::FocusHandle focus = state.read(app).focus;
  ui::Div wrapper = ui::div();
  wrapper.id(child_id(id_, "tooltip-anchor"))
      .track_focus(focus)
      .on_hover([weak = state.downgrade()](bool entered, ui::Window& w, ui::App& cx) {
        std::optional<ui::Entity<TooltipState>> s = weak.upgrade();
        if (!s) return;
        s->update(cx, [&](TooltipState& st, ui::Context<TooltipState>&) {
          st.hovered = entered;
          // Leaving lifts the suppression set by a press, unless the tooltip is open through
          // focus; then it lasts until focus goes too.
          if (!entered && !st.focus_open) st.suppressed = false;
        });
        // Leaving schedules a hide in the place of any pending show, so a pointer that only
        // crosses the child opens nothing.
        TooltipState::schedule_show(*s, entered, entered ? kShowDelay : kHideDelay, w, cx);
      })
      .on_mouse_down(ui::MouseButton::Left,
                     [weak = state.downgrade()](const ui::MouseDownEvent&, ui::Window& w,
                                                ui::App& cx) {
                       (void)weak.update(cx, [](TooltipState& st, ui::Context<TooltipState>& scx) {
                         // Hides the tooltip whichever way it was opened. Dropping the task as
                         // well matters when the press comes within the show delay, since the
                         // timer would otherwise set hover_open afterwards.
                         st.suppressed = true;
                         st.hover_open = false;
                         st.show_task.reset();
                         scx.notify();
                       });
                       w.refresh();
                     })
      .child(std::move(child_))
      .child(bounds_probe(anchor));

  // The panel stays in the tree while v falls to 0, so that it can fade out after `open` has
  // turned false.
  if (open || v > 0) {
    PlacementOptions options;
    options.side = side_;
    options.align = align_;
    options.gap = 8;
    options.margin = 8;
    options.flip = true;
    options.shift = true;
    // The 16 is the placement margin of 8 on both sides: a window 300 wide allows a panel of 284,
    // and from 400 upwards the limit is 384.
    const float max_width = std::min(384.0f, window.viewport_size().width - 16);
    ui::Div panel = ui::div();
    panel.id(child_id(id_, "tooltip-panel"))
        .max_w(ui::px(max_width))
        .p_y(ui::px(4))
        .p_x(ui::px(8))
        .rounded(ui::px(6))
        .bg(ui::rgb(0x525252))
        .text_color(ui::white())
        .text_size(ui::px(12))
        .line_height(ui::px(16))
        .shadow(std::vector<ui::BoxShadow>{{ui::hsla(0, 0, 0, 0.1f), {0, 4}, 6, -1},
                                           {ui::hsla(0, 0, 0, 0.1f), {0, 2}, 4, -2}})
        .opacity(v)
        .child(text_);
    wrapper.child(ui::deferred(Anchored(anchor, std::move(options)).child(std::move(panel)))
                      .priority(kTooltipPriority));
  }
  return ui::into_any_element(std::move(wrapper));
}

// The button becomes the tooltip's child, so hover and focus are tracked on the wrapper around it.
Tooltip attach_to_icon_button(ui::ElementId id, ui::SharedString text, button::IconButton button) {
  return Tooltip(std::move(id), std::move(text), std::move(button).into_any_element());
}

} // namespace kelvane::overlay::tooltip
