/*
 * Shows a menu's content in a layer above the window and keeps its open state in step with the
 * ModalStack. The caller renders it each frame with the state it wants, and set_open turns a
 * difference into registering or closing the layer and into saving or restoring focus. The dismiss
 * action, a dismissing mouse press and the stack's own close callback also end in set_open, but
 * with notification, so the caller learns of changes it did not make.
 */
#include <kelvane/menu/menu_layer.hpp>

#include <kelvane/actions.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/overlay/anchored.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <ui/app.hpp>
#include <ui/elements/anchored.hpp>
#include <ui/elements/deferred.hpp>
#include <ui/elements/div.hpp>
#include <ui/window.hpp>

namespace kelvane::menu {

using overlay::dialog::ModalStack;

namespace {

// The layer's content is built while the layer's scope lays out, so layers opened from
// inside it take this one as their parent.
struct LayerBody {
  LayerContent content;
  ui::WeakEntity<MenuLayer> layer;
  ui::AnyElement render(ui::Window& window, ui::App& app) && { return content(layer, window, app); }
};

} // namespace

void MenuLayer::set_open(const ui::Entity<MenuLayer>& layer, bool open, bool notify,
                         ui::Window& window, ui::App& app) {
  // Makes repeated calls harmless: render_menu_layer calls this every frame, and only a change of
  // state goes further.
  if (layer.read(app).open == open) return;
  if (open) {
    // Remembers what had the focus before the content can take it, so that closing can give it
    // back.
    const std::optional<ui::FocusHandle> focused = window.focused();
    const int order = ModalStack::layer_number(window, app);
    const std::optional<overlay::dialog::LayerId> parent = layer.read(app).parent_layer;
    overlay::dialog::OwnerToken token = overlay::dialog::make_owner_token();
    // The close callback holds the layer weakly, so being registered does not keep it alive. The
    // parent links this layer to the one it was opened from.
    const overlay::dialog::LayerId id = ModalStack::register_layer(
        window, app, parent, true, token,
        [weak = layer.downgrade()](ui::Window& w, ui::App& cx) {
          if (std::optional<ui::Entity<MenuLayer>> l = weak.upgrade()) set_open(*l, false, true, w, cx);
        });
    layer.update(app, [&](MenuLayer& l, ui::Context<MenuLayer>&) {
      l.open = true;
      l.restore_focus = focused;
      l.layer_order = order;
      l.token = std::move(token);
      l.layer_id = id;
    });
  } else {
    std::optional<overlay::dialog::OwnerToken> token;
    std::optional<ui::FocusHandle> restore;
    overlay::dialog::LayerId id = 0;
    ui::FocusHandle focus = layer.read(app).focus;
    // The layer is marked closed before the stack is told. If closing there leads back into
    // set_open, the call finds nothing to change and returns. The token and the saved focus are
    // moved out, so they are used only once.
    layer.update(app, [&](MenuLayer& l, ui::Context<MenuLayer>&) {
      l.open = false;
      token = std::exchange(l.token, std::nullopt);
      restore = std::exchange(l.restore_focus, std::nullopt);
      id = l.layer_id;
    });
    // Closing the layer first closes the layers opened from it.
    if (token) ModalStack::close_layer(id, window, app);
    // The token is held until close_layer has returned, and only then released.
    token.reset();
    // Focus goes back only if it is still inside the layer. If the user has already moved it
    // elsewhere, it stays there.
    if (restore && window.contains_focused(focus)) {
      overlay::dialog::set_restore_focus(*restore, app);
      window.focus(*restore);
    }
  }
  if (notify) {
    // Works on a copy, because the callback receives the app and may replace the one stored in the
    // layer.
    const OpenChangeFn callback = layer.read(app).on_open_change;
    if (callback && *callback) (*callback)(open, window, app);
  }
  layer.update(app, [](MenuLayer&, ui::Context<MenuLayer>& cx) { cx.notify(); });
  window.refresh();
}

// Does nothing if the layer has gone, so handlers may hold on to a weak reference for as long as
// they like.
void MenuLayer::close(const ui::WeakEntity<MenuLayer>& layer, ui::Window& window, ui::App& app) {
  if (std::optional<ui::Entity<MenuLayer>> l = layer.upgrade()) set_open(*l, false, true, window, app);
}

std::optional<ui::AnyElement> render_menu_layer(LayerOptions options, ui::Window& window,
                                                ui::App& app) {
  overlay::popover::ensure_key_bindings(app);
  // The state is kept under the options' id, so the focus handle made here stays the same from
  // frame to frame.
  const ui::Entity<MenuLayer> layer = window.use_keyed_state<MenuLayer>(
      options.id, app, [](ui::Context<MenuLayer>& cx) { return MenuLayer{.focus = cx.app().focus_handle()}; });
  const std::optional<overlay::dialog::LayerId> parent = ModalStack::current_layer(app);
  // Must come before set_open, which reads the parent when it registers the layer. The callback is
  // renewed every frame, so a later dismissal reaches the caller's latest one.
  layer.update(app, [&](MenuLayer& l, ui::Context<MenuLayer>&) {
    l.parent_layer = parent;
    l.on_open_change = options.on_open_change;
  });
  // No notification here: the caller asked for this state itself and needs no echo of it.
  MenuLayer::set_open(layer, options.open, false, window, app);
  const MenuLayer& l = layer.read(app);
  if (!l.open || !options.content) return std::nullopt;
  const overlay::dialog::LayerId id = l.layer_id;
  const int order = l.layer_order;
  const ui::WeakEntity<MenuLayer> weak = layer.downgrade();

  ui::Div container = ui::div();
  container.id(child_id(options.id, "content"))
      .track_focus(l.focus)
      .key_context("KelvanePopoverContent")
      .on_action<actions::kelvane_popover::Dismiss>(
          [weak](const actions::kelvane_popover::Dismiss&, ui::Window& w, ui::App& cx) {
            MenuLayer::close(weak, w, cx);
          })
      // Capture phase, so a press that also opens something (a context menu elsewhere)
      // finds this layer closed already.
      .capture_any_mouse_down([weak, id](const ui::MouseDownEvent& e, ui::Window& w, ui::App& cx) {
        if (ModalStack::dismisses_at(id, e.position, w, cx)) MenuLayer::close(weak, w, cx);
      })
      .child(LayerBody{std::move(options.content), weak});

  overlay::Anchored anchored =
      overlay::Anchored(options.anchor, options.placement)
          .block_pointer(true)
          .on_placed([id, placed = options.on_placed](const ui::Bounds& bounds, overlay::Align align,
                                                      overlay::Side side, ui::Window& w, ui::App& cx) {
            // The bounds are known only after placement, so they are recorded here, under the same
            // id that the mouse-down handler passes to dismisses_at.
            ModalStack::for_window(w, cx).set_bounds(id, bounds);
            if (placed && *placed) (*placed)(bounds, align, side, w, cx);
          })
          .child(std::move(container));
  // The framework's anchored element at the window's origin takes away the offset of
  // the place the layer stands in, so the placement works in window coordinates.
  return ui::into_any_element(
      ui::deferred(ui::anchored().position({0, 0}).child(
                       overlay::dialog::LayerScope(id, ui::into_any_element(std::move(anchored)))))
          .priority(order));
}

} // namespace kelvane::menu
