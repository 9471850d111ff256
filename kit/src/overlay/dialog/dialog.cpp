/*
 * Shows modal dialogs that fade in and out, and keeps track of their layer and focus. Opening
 * registers a layer with the ModalStack, remembers the focused element and moves the focus into
 * the dialog; closing undoes this. Cancel, a press on the backdrop and the stack's own callback
 * all go through close_itself, which runs the hook before closing. Each render copies the dialog's
 * settings and its parent layer into the shared state, where the next opening finds them.
 */
#include <kelvane/overlay/dialog/dialog.hpp>

#include <algorithm>

#include <kelvane/actions.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/elements/anchored.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/deferred.hpp>
#include <ui/elements/div.hpp>
#include <ui/elements/text.hpp>
#include <ui/widgets/focus_trap.hpp>
#include <ui/widgets/transition.hpp>
#include <ui/window.hpp>

namespace kelvane::overlay::dialog {
namespace {

constexpr ui::Duration kFade = std::chrono::milliseconds(160);

} // namespace

// The state has to be owned by a shared_ptr: on_open uses weak_from_this, and without an owner the
// stack's callback would find nothing to close.
std::shared_ptr<DialogState> DialogState::create(ui::App& app) {
  return std::shared_ptr<DialogState>(new DialogState(app.focus_handle()));
}

std::optional<LayerId> DialogState::layer_id() const {
  if (!registration_) return std::nullopt;
  return registration_->second;
}

void DialogState::on_open(ui::Window& window, ui::App& app) {
  // A second opening would register another layer and overwrite the remembered focus with the
  // dialog's own.
  if (open_) return;
  open_ = true;
  // Must be read before the focus moves to focus_ below, or closing would give the focus back to
  // the dialog itself.
  restore_focus_ = window.focused();
  layer_ = ModalStack::layer_number(window, app);
  // A dialog opened before its first render has not learnt its parent from a layer
  // scope yet; it was opened from the topmost layer, if any.
  std::optional<LayerId> parent = parent_;
  if (!rendered_) {
    const WindowLayers& record = ModalStack::for_window(window, app);
    if (!record.layers.empty()) parent = record.layers.back().id;
  }
  OwnerToken token = make_owner_token();
  const LayerId id = ModalStack::register_layer(
      window, app, parent, close_on_outside_press_, token,
      [weak = weak_from_this()](ui::Window& w, ui::App& cx) {
        // The callback holds a weak reference, so a registered layer does not keep the state of a
        // dropped dialog alive.
        if (std::shared_ptr<DialogState> state = weak.lock()) state->close_itself(w, cx);
      });
  registration_ = std::make_pair(std::move(token), id);
  window.focus(focus_);
  window.refresh();
}

void DialogState::on_close(ui::Window& window, ui::App& app) {
  // The flag is cleared before anything else, so a repeated or nested call returns here and the
  // layer is closed once.
  if (!std::exchange(open_, false)) return;
  if (auto registration = std::exchange(registration_, std::nullopt)) {
    ModalStack::close_layer(registration->second, window, app);
  }
  if (auto restore = std::exchange(restore_focus_, std::nullopt)) {
    // The focus goes back only if it is still inside the dialog. If something else has taken it in
    // the meantime, it stays there.
    if (focus_.contains_focused(window, app)) {
      set_restore_focus(*restore, app);
      window.focus(*restore);
    }
  }
  window.refresh();
}

void DialogState::close_itself(ui::Window& window, ui::App& app) {
  if (!open_) return;
  // Kept alive through the call: the hook may render the owner, which replaces it.
  if (std::shared_ptr<ui::Fn<void(ui::Window&, ui::App&)>> hook = close_hook_) (*hook)(window, app);
  // If the hook has already closed the dialog through on_close, this call finds it closed and does
  // nothing.
  on_close(window, app);
}

// Keeps 32 px of the viewport free in each direction. In a 1000 by 800 viewport a plain dialog
// gets at most 512 by 768, and a height ratio of 0.5 lowers the height to 256. In a viewport 400
// px wide the width limit drops to 368.
DialogSizes dialog_sizes(ui::Size viewport, std::optional<float> width,
                         std::optional<float> height_ratio, bool sheet) {
  const float w = width.value_or(sheet ? 360.0f : 512.0f);
  const float max_width = std::min(viewport.width - 32, w);
  float max_height = viewport.height - 32;
  if (height_ratio) max_height = std::min(max_height, *height_ratio * max_width);
  return {w, max_width, max_height};
}

void set_restore_focus(const ui::FocusHandle& handle, ui::App& app) {
  app.default_global<OverlayFocus>().restore_focus = handle;
}

ui::AnyElement Dialog::render(ui::Window& window, ui::App& app) && {
  ensure_key_bindings(app);
  DialogState& state = *state_;
  // This is the layer in whose scope the dialog is being rendered, which makes a dialog nested in
  // another one a child of that layer.
  state.parent_ = ModalStack::current_layer(app);
  state.rendered_ = true;
  state.close_on_escape_ = close_on_escape_;
  state.close_on_outside_press_ = close_on_outside_press_;
  state.close_hook_ = close_hook_;

  // The fade starts from nothing even when the dialog was opened before it was first
  // drawn, so the first appearance fades in too.
  const ui::ElementId presence = child_id(id_, "presence");
  // Has to come before use_transition, which uses the same key and should find this state already
  // there.
  window.use_keyed_state<ui::widgets::TransitionState>(
      presence, app, [&](ui::Context<ui::widgets::TransitionState>&) {
        return ui::widgets::TransitionState{window.frame_time(), kFade, 0, 0, 1};
      });
  const float v = ui::widgets::use_transition(window, presence, app, state.open_ ? 1.0f : 0.0f,
                                              kFade, ui::ease::ease_out);
  // A closed dialog is still drawn until its fade has reached 0; after that an empty element takes
  // its place.
  if (!state.open_ && v <= 0) return ui::into_any_element(ui::div());

  const theme::Theme& theme = theme::Theme::global(app);
  const theme::ThemeColors& t = theme.colors;
  const ui::Hsla backdrop_color = theme.is_dark() ? ui::rgba(0x000000A6) : ui::rgba(0x0F172ABF);
  // Empty while the dialog fades out. The backdrop then gets no click handler and the panel no
  // longer reports bounds for a layer that is gone.
  const std::optional<LayerId> layer = state.open_ ? state.layer_id() : std::nullopt;
  const ui::Size viewport = window.viewport_size();
  const DialogSizes sizes = dialog_sizes(viewport, width_, height_ratio_, sheet_);

  std::optional<ui::AnyElement> title;
  if (title_) {
    title = ui::into_any_element(ui::div()
                                     .text_size(ui::px(16))
                                     .font_weight(ui::FontWeight{title_weight_.value_or(
                                         theme.config.strong_weight)})
                                     .child(*title_));
  }
  std::optional<ui::AnyElement> actions;
  if (!actions_.empty()) {
    ui::Div row = ui::div();
    // Full width, or the row is as wide as its buttons and they sit at its start.
    row.w_full().flex_row().flex_wrap().justify_end().gap(ui::px(8));
    for (ui::AnyElement& a : actions_) row.child(std::move(a));
    actions = ui::into_any_element(std::move(row));
  }

  ui::Div panel = ui::div();
  panel.id(child_id(id_, "panel")).relative().flex_col();
  if (sheet_) {
    const float w = std::min(viewport.width - 32, sizes.width);
    // The sheet slides in from the right edge: at a width of 360 the margin is -360 for v = 0,
    // -270 for v = 0.25 and 0 once fully open.
    panel.flex_none().w(ui::px(w)).h(ui::px(viewport.height)).m_r(ui::px(-w * (1 - v)));
  } else {
    // With a set width the panel fills the row up to its limit; without one it is as wide as its
    // content needs, up to the same kind of limit.
    if (width_) panel.w_full();
    panel.max_w(ui::px(sizes.max_width)).max_h(ui::px(sizes.max_height)).rounded(ui::px(12));
  }
  panel.overflow_hidden()
      .bg(t.surface)
      .text_color(t.on_surface)
      .shadow(ui::BoxShadow{ui::hsla(0, 0, 0, 0.2f), {0, 25}, 50, -12})
      .opacity(v);
  // The layer's bounds follow the panel, for the outside-press rule.
  panel.child(ui::canvas(
                  [state = state_, layer](ui::Bounds bounds, ui::Window& w, ui::App& cx) {
                    if (layer) ModalStack::for_window(w, cx).set_bounds(*layer, bounds);
                  },
                  [](ui::Bounds, ui::Window&, ui::App&) {})
                  .absolute()
                  .top(ui::px(0))
                  .left(ui::px(0))
                  .w_full()
                  .h_full());
  if (sectioned_) {
    if (title) {
      panel.child(ui::div()
                      .flex_none()
                      .p_y(ui::px(10))
                      .p_x(ui::px(24))
                      .border_b(1)
                      .border_color(t.surface_variant)
                      .child(std::move(*title)));
    }
    ui::Div body = ui::div();
    // The minimum height of 0 lets the body shrink when the panel reaches its height limit, so the
    // title and the actions, which do not shrink, keep their place.
    body.flex_col().flex_1().min_h(ui::px(0)).gap(ui::px(16));
    if (!flush_body_) body.p_y(ui::px(16)).p_x(ui::px(24));
    for (ui::AnyElement& c : children_) body.child(std::move(c));
    panel.child(std::move(body));
    if (actions) {
      panel.child(ui::div()
                      .flex_none()
                      .p_y(ui::px(8))
                      .p_x(ui::px(24))
                      .border_t(1)
                      .border_color(t.surface_variant)
                      .child(std::move(*actions)));
    }
  } else {
    panel.gap(ui::px(16)).p(ui::px(24));
    if (title) panel.child(std::move(*title));
    for (ui::AnyElement& c : children_) panel.child(std::move(c));
    if (actions) panel.child(std::move(*actions));
  }

  ui::Div backdrop = ui::div();
  backdrop.id(child_id(id_, "backdrop"))
      .absolute()
      .top(ui::px(0))
      .left(ui::px(0))
      .w_full()
      .h_full()
      .bg(backdrop_color)
      .opacity(v);
  if (layer) {
    backdrop.on_click([state = state_, id = *layer](const ui::ClickEvent& e, ui::Window& w,
                                                    ui::App& cx) {
      // The stack decides from the position whether this press dismisses the layer. The
      // outside-press setting is not tested here because on_open passed it to register_layer.
      if (ModalStack::dismisses_at(id, e.position, w, cx)) state->close_itself(w, cx);
    });
  }

  // The framework's focus trap itself tracks the dialog's focus handle, so focus moved
  // there by on_open lands on the trap; the host with the dialog's key context stands
  // around it, so that Cancel reaches the host from anywhere inside.
  ui::Div content = ui::div();
  // The backdrop comes first so that the panel is drawn over it. Being absolute, it takes no room
  // in the row, and the alignment below affects the panel alone.
  content.size_full().flex_row().child(std::move(backdrop)).child(std::move(panel));
  if (sheet_) {
    content.items_start().justify_end();
  } else if (align_top_) {
    // In a viewport 800 px high the panel starts 120 px from the top.
    content.items_start().justify_center().p_t(ui::px(0.15f * viewport.height));
  } else {
    content.items_center().justify_center();
  }
  ui::Div trapped =
      ui::widgets::focus_trap(child_id(id_, "trap"), state.focus_, std::move(content));
  trapped.size_full();

  ui::Div host = ui::div();
  host.id(child_id(id_, "host"))
      .absolute()
      .top(ui::px(0))
      .left(ui::px(0))
      .w(ui::px(viewport.width))
      .h(ui::px(viewport.height));
  // Blocks the pointer for what lies below just while open, so a dialog fading out does not hold
  // up clicks meant for the page.
  if (state.open_) host.occlude();
  host.key_context("KelvaneDialog")
      .on_action<actions::kelvane_dialog::Cancel>(
          [state = state_, escape = close_on_escape_](const actions::kelvane_dialog::Cancel&,
                                                      ui::Window& w, ui::App& cx) {
            if (escape) state->close_itself(w, cx);
          })
      .child(std::move(trapped));

  // Deferred drawing with the layer number as priority orders stacked dialogs. LayerScope makes
  // this layer the current one for the content, which is where a nested dialog reads its parent.
  return ui::into_any_element(
      ui::deferred(ui::anchored().position({0, 0}).child(
                       LayerScope(layer.value_or(0), ui::into_any_element(std::move(host)))))
          .priority(state.layer_));
}

} // namespace kelvane::overlay::dialog
