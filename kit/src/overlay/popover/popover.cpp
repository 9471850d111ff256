/*
 * Draws a trigger and, while open or fading out, a panel anchored to it. The element is consumed
 * by each render, so what must last sits in a keyed PopoverState, and the event handlers reach it
 * through a weak handle. State changes go through set_open, which registers or closes the layer in
 * ModalStack, moves focus and reports the change. Placement feeds the panel's bounds back to the
 * stack, which needs them to judge presses outside.
 */
#include <kelvane/overlay/popover.hpp>

#include <kelvane/actions.hpp>
#include <kelvane/color.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <kelvane/overlay/panel_surface.hpp>
#include <kelvane/overlay/presence.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/elements/deferred.hpp>
#include <ui/window.hpp>

namespace kelvane::overlay::popover {

using dialog::LayerId;
using dialog::ModalStack;

// layer_id_ keeps its last number after closing, so the token decides whether it still counts.
std::optional<LayerId> PopoverState::layer_id() const {
  if (!modal_token_) return std::nullopt;
  return layer_id_;
}

void PopoverState::set_open(bool open, bool notify, ui::Window& window,
                            ui::Context<PopoverState>& cx) {
  // Makes repeated calls harmless, such as a dismiss callback reaching a popover that is already
  // closed.
  if (open == open_) return;
  open_ = open;
  ui::App& app = cx;
  if (open) {
    // Must be read before focus moves into the panel below, or the panel's own handle would be
    // stored.
    restore_focus_ = window.focused();
    // Taken before registration, so the count does not include this layer.
    layer_order_ = ModalStack::layer_number(window, app);
    dialog::OwnerToken token = dialog::make_owner_token();
    // The stack drops a parent that is no longer open.
    layer_id_ = ModalStack::register_layer(
        window, app, parent_layer_, dismiss_on_outside_press_, token,
        [weak = cx.weak_entity()](ui::Window& w, ui::App& a) {
          (void)weak.update(a, [&](PopoverState& s, ui::Context<PopoverState>& scx) {
            s.set_open(false, true, w, scx);
          });
        });
    // The state now holds the only lasting copy of the token. If the state is destroyed while
    // open, the token expires and the stack drops the layer by itself.
    modal_token_ = std::move(token);
    window.focus(focus_handle_);
  } else {
    // The local copy keeps the owner alive during close_layer; an expired one would make
    // for_window prune the layer first. The member is already empty, so layer_id gives nothing
    // when the callbacks of child layers run.
    if (std::optional<dialog::OwnerToken> token = std::exchange(modal_token_, std::nullopt))
      ModalStack::close_layer(layer_id_, window, app);
    if (std::optional<ui::FocusHandle> restore = std::exchange(restore_focus_, std::nullopt)) {
      // Focus goes back only if it is still inside the panel. If the user has moved it elsewhere,
      // it is left there.
      if (focus_handle_.contains_focused(window, app)) {
        dialog::set_restore_focus(*restore, app);
        window.focus(*restore);
      }
    }
  }
  if (notify && on_open_change_) (*on_open_change_)(open_, window, app);
  cx.notify();
}

ui::Entity<PopoverState> Popover::use_state(const ui::ElementId& id, ui::Window& window,
                                            ui::App& app) {
  // The state is found again by this id on the next render, so the id has to stay the same between
  // frames.
  return window.use_keyed_state<PopoverState>(id, app, [](ui::Context<PopoverState>&) {
    return PopoverState{};
  });
}

ui::AnyElement Popover::render(ui::Window& window, ui::App& app) && {
  ensure_key_bindings(app);
  ui::Entity<PopoverState> state = use_state(id_, window, app);
  // Read here because the enclosing LayerScope has its id on the stack only while its child is
  // being laid out.
  const std::optional<LayerId> parent = ModalStack::current_layer(app);

  struct Read {
    bool open;
    ui::FocusHandle focus;
    AnchorCell bounds;
    std::optional<LayerId> layer;
    int order;
  };
  // The options are copied into the state because the handlers and set_open use them after this
  // element is gone.
  const Read r = state.update(app, [&](PopoverState& s, ui::Context<PopoverState>& cx) {
    s.parent_layer_ = parent;
    s.dismiss_on_escape_ = dismiss_on_escape_;
    s.dismiss_on_outside_press_ = dismiss_on_outside_press_;
    s.on_open_change_ = on_open_change_;
    // A value set by the owner is applied without notifying, so the owner does not hear its own
    // change back.
    if (open_) s.set_open(*open_, false, window, cx);
    // Comes after the owner's value, so disabled wins, and this close is reported.
    if (disabled_) s.set_open(false, true, window, cx);
    return Read{s.open_, s.focus_handle_, s.trigger_bounds_, s.layer_id(), s.layer_order_};
  });

  const float v = motion::presence(child_id(id_, "presence"), r.open ? 1.0f : 0.0f,
                                   {ui::Duration::zero(), kFade, ui::ease::ease_out}, window, app);

  ui::Div trigger = std::move(trigger_);
  trigger.child(bounds_probe(r.bounds));
  const PopoverHandle weak = state.downgrade();
  if (!disabled_) {
    trigger.key_context("KelvanePopoverTrigger")
        .on_action<actions::kelvane_popover::Toggle>(
            [weak](const actions::kelvane_popover::Toggle&, ui::Window& w, ui::App& cx) {
              (void)weak.update(cx, [&](PopoverState& s, ui::Context<PopoverState>& scx) {
                s.set_open(!s.open_, true, w, scx);
              });
              w.refresh();
            })
        .on_mouse_down(ui::MouseButton::Left,
                       [weak, was_open = r.open](const ui::MouseDownEvent&, ui::Window& w,
                                                 ui::App& cx) {
                         // The same press may already have closed it as a press outside.
                         (void)weak.update(cx, [&](PopoverState& s,
                                                   ui::Context<PopoverState>& scx) {
                           if (s.open_ == was_open) s.set_open(!was_open, true, w, scx);
                         });
                         w.refresh();
                       });
  }

  // A closed popover keeps its panel until the fade reaches 0; after that the content builder is
  // not called.
  if (!content_ || (!r.open && v <= 0)) return ui::into_any_element(std::move(trigger));

  ui::AnyElement content = content_(weak, window, app);
  ui::Div container = ui::div();
  if (!bare_) {
    const ui::Hsla surface = theme::Theme::global(app).colors.surface;
    container = panel_surface(window, app);
    container.bg(translucent_ ? color::mix_oklab(surface, ui::transparent_black(), 0.85f) : surface);
  }
  container.id(child_id(id_, "content"))
      .track_focus(r.focus)
      .key_context("KelvanePopoverContent")
      .opacity(v)
      .on_action<actions::kelvane_popover::Dismiss>(
          [weak](const actions::kelvane_popover::Dismiss&, ui::Window& w, ui::App& cx) {
            (void)weak.update(cx, [&](PopoverState& s, ui::Context<PopoverState>& scx) {
              if (s.dismiss_on_escape_) s.set_open(false, true, w, scx);
            });
          });
  // A panel that is fading out has no layer any more and does not listen for outside presses.
  if (r.open && r.layer) {
    container.on_mouse_down_out([weak, layer = *r.layer](const ui::MouseDownEvent& e,
                                                         ui::Window& w, ui::App& cx) {
      // A press inside a nested popover is also outside this panel. The stack's walk stops at the
      // nested layer, so this one stays open.
      if (!ModalStack::dismisses_at(layer, e.position, w, cx)) return;
      (void)weak.update(cx, [&](PopoverState& s, ui::Context<PopoverState>& scx) {
        s.set_open(false, true, w, scx);
      });
      w.refresh();
    });
  }
  container.child(std::move(content));

  Anchored anchored = Anchored(r.bounds, placement_)
                          .block_pointer(r.open)
                          .on_placed([layer = r.layer, on_placed = std::move(on_placed_)](
                                         const ui::Bounds& b, Align align, Side side,
                                         ui::Window& w, ui::App& cx) mutable {
                            // Until this runs, the layer has no bounds and topmost_at cannot
                            // recognise a press inside it.
                            if (layer) ModalStack::for_window(w, cx).set_bounds(*layer, b);
                            if (on_placed) on_placed(b, align, side, w, cx);
                          })
                          .child(std::move(container));
  // LayerScope lets a popover rendered during the content's layout find this layer as its parent.
  // The order taken on opening is kept through the fade, so the panel does not change depth while
  // it disappears.
  trigger.child(ui::deferred(dialog::LayerScope(r.layer.value_or(0),
                                                ui::into_any_element(std::move(anchored))))
                    .priority(r.order));
  return ui::into_any_element(std::move(trigger));
}

} // namespace kelvane::overlay::popover
