/*
 * Draws the frame around a field: an optional label, a box holding an icon, the control and
 * trailing elements, and a message line, stacked in a full-width column. Colours run from the
 * installed theme through shell_colors into status_slots, and the box and message take theirs from
 * those results on each render. Focus is not tracked here; the caller says whether the control has
 * it and may give a handle for presses to focus. FieldShell moves its content out while rendering,
 * so a shell is built, rendered once and dropped.
 */
#include <kelvane/field/shell.hpp>

#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/elements/text.hpp>
#include <ui/input.hpp>
#include <ui/scene.hpp>
#include <ui/window.hpp>

namespace kelvane::field::shell {

namespace {

constexpr float kRadius = 10;
constexpr float kRingSpread = 3;

// No offset and no blur, so the colour forms an even 3 px band. Being a shadow, it leaves the
// border width at 1 when it appears.
ui::BoxShadow ring(ui::Hsla color) {
  return ui::BoxShadow{color, {0, 0}, 0, kRingSpread};
}

// The listener owns the handle, so it stays usable after the element builder that passed it in is
// gone.
ui::Fn<void(const ui::MouseDownEvent&, ui::Window&, ui::App&)> focus_on_press(ui::FocusHandle handle) {
  return [handle = std::move(handle)](const ui::MouseDownEvent&, ui::Window& window, ui::App&) {
    handle.focus(window);
  };
}

} // namespace

// The values are matched to the members of ShellColors by position, so a change of order there
// must be repeated here; a swapped pair of the same type would still compile.
ShellColors shell_colors(const theme::ThemeColors& colors) {
  const theme::FieldColors f = theme::field_colors(colors);
  return {f.on_surface,    f.on_surface_variant, f.surface,       f.neutral_alpha_100,
          f.outline,       f.outline_strong,     f.primary_muted, f.outline_strong_10,
          f.primary_12,    f.error_soft,         f.error_soft_20, f.error_soft_30,
          f.warning_soft,  f.warning_soft_20,    f.warning_soft_30};
}

// Positional as well: resting, hover and focus outline, hover ring, focus ring, message. Error and
// Warning use one strong colour for both the hover and focus outline, so there the ring tells the
// two states apart.
StatusSlots status_slots(const theme::ThemeColors& colors, FieldStatus status) {
  const ShellColors c = shell_colors(colors);
  switch (status) {
  case FieldStatus::Error:
    return {c.error_outline, colors.error, colors.error, c.error_hover_ring, c.error_focus_ring,
            colors.error};
  case FieldStatus::Warning:
    return {c.warning_outline, colors.warning,  colors.warning,
            c.warning_hover_ring, c.warning_focus_ring, colors.warning};
  case FieldStatus::None:
    // Leaves the switch for the neutral set below, which also catches a value outside the
    // enumerators.
    break;
  }
  return {c.outline, c.outline_hover, c.outline_focus, c.hover_ring, c.focus_ring,
          colors.on_surface_variant};
}

// Scales instead of subtracting, so the ratio holds for other theme sizes: 14 gives 13, and 28
// gives 26.
float small_text_size(float base) {
  return base * 13.0f / 14.0f;
}

ui::Div FieldLabel::render(ui::Window&, ui::App& app) && {
  const theme::Theme& installed = theme::Theme::global(app);
  const ShellColors c = shell_colors(installed.colors);
  ui::Div label = ui::div();
  label.m_b(ui::px(6))
      .text_size(ui::px(small_text_size(installed.config.text_size)))
      .font_weight(ui::FontWeight{weight_.value_or(installed.config.medium_weight)})
      .text_color(disabled_ ? installed.colors.on_surface_variant : c.foreground);
  // Without a handle the label takes no press listener; FieldShell relies on this to make the
  // label of a disabled field inert.
  if (focus_handle_) label.on_mouse_down(ui::MouseButton::Left, focus_on_press(*focus_handle_));
  label.child(ui::text(text_));
  return label;
}

ui::AnyElement FieldLabel::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

ui::Div FieldMessage::render(ui::Window&, ui::App& app) && {
  const theme::Theme& installed = theme::Theme::global(app);
  ui::Div message = ui::div();
  message.m_t(ui::px(4))
      .m_l(ui::px(8))
      .text_size(ui::px(small_text_size(installed.config.text_size)))
      .text_color(color_.value_or(installed.colors.on_surface_variant));
  if (one_line_) message.whitespace_nowrap();
  message.child(ui::text(text_));
  return message;
}

ui::AnyElement FieldMessage::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

ui::Div FieldShell::render(ui::Window&, ui::App& app) && {
  const theme::Theme& installed = theme::Theme::global(app);
  const theme::ThemeColors& t = installed.colors;
  const ShellColors c = shell_colors(t);
  const StatusSlots slots = status_slots(t, status_);

  // An error hides the hint whenever one is set, whatever the status. The status colour needs both
  // a status and an error text, so a hint under a Warning field keeps the neutral colour.
  std::optional<ui::SharedString> message = error_ ? error_ : hint_;
  const ui::Hsla message_color =
      status_ != FieldStatus::None && error_ ? slots.message : t.on_surface_variant;

  const float height = large_ ? 38.0f : 32.0f;
  ui::Div box = ui::div();
  box.id(id_).flex_row().w_full().gap(ui::px(8));
  // A multi-line box has a minimum height so it can grow with its content, and its items stay at
  // the top; a single-line box is fixed and centres them.
  if (multiline_) {
    box.min_h(ui::px(height)).items_start();
    if (!bare_) box.p_t(ui::px(6)).p_b(ui::px(6));
  } else {
    box.h(ui::px(height)).items_center();
  }
  if (!bare_) box.p_l(ui::px(12)).p_r(ui::px(padding_right_));
  box.text_size(ui::px(installed.config.text_size)).text_color(c.foreground);
  if (disabled_) box.cursor_not_allowed();
  else box.cursor_text();
  // A disabled field shows no focus ring, even if it still holds the focus.
  const bool ring_on = focused_ && !disabled_;
  if (!plain_) {
    box.rounded(ui::px(kRadius)).border(1).bg(disabled_ ? c.container_disabled : c.container);
    box.border_color(ring_on ? slots.outline_focus : slots.outline);
    if (ring_on) box.shadow(ring(slots.focus_ring));
    // Hover styling is left off while focused, so that the pointer cannot replace the focus
    // outline and ring.
    if (!focused_ && !disabled_) {
      box.hover(ui::style().border_color(slots.outline_hover).shadow(ring(slots.hover_ring)));
    }
  }
  // A press on the icon or the padding also puts the focus into the control.
  if (focus_target_ && !disabled_) {
    box.on_mouse_down(ui::MouseButton::Left, focus_on_press(*focus_target_));
  }
  if (leading_icon_) {
    box.child(ui::div().flex_none().child(icon::icon(*leading_icon_, ui::px(16), c.icon)));
  }
  // The zero minimum lets the control shrink below its natural width, so long content does not
  // push the trailing elements out of the row.
  box.child(ui::div().flex_1().min_w(ui::px(0)).child(
      std::move(content_)));
  for (ui::AnyElement& element : trailing_) box.child(std::move(element));

  ui::Div column = ui::div();
  column.flex_col().w_full();
  if (label_) {
    column.child(FieldLabel(label_weight_,
                            disabled_ ? std::nullopt : focus_target_, *label_, disabled_));
  }
  column.child(std::move(box));
  // With no message but keep_message_room_ set, a blank line takes its place, so a one-line
  // message can come and go without moving what lies below.
  if (message) {
    column.child(FieldMessage(*message, message_color).one_line(one_line_message_));
  } else if (keep_message_room_) {
    // An unseen line of the message's size.
    column.child(ui::div().opacity(0).child(FieldMessage(" ").one_line(true)));
  }
  return column;
}

ui::AnyElement FieldShell::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::field::shell
