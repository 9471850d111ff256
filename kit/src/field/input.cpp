/*
 * Wraps an editor entity, which owns the live text, in a labelled field with a message line and a
 * clear button. The chained setup methods store values; render hands the pending ones to the
 * editor and builds the shell around it. Edits come back as editor events: on_input_event compares
 * the editor's text with value_ and passes on a real difference, first to the callback and then as
 * an emitted event. The code that sets text itself therefore updates value_ before it touches the
 * editor.
 */
#include <kelvane/field/input.hpp>

#include <string>
#include <utility>

#include <kelvane/effect/ripple.hpp>
#include <kelvane/keyed_state.hpp>

#include "field/editor_look.hpp"
#include <kelvane/theme/theme.hpp>
#include <ui/accessibility.hpp>
#include <ui/app.hpp>
#include <ui/input.hpp>

namespace kelvane::field::input {

namespace {

using ui::widgets::InputEvent;
using ui::widgets::TextInputState;

} // namespace

TextField::TextField(ui::ElementId id, ui::AnyWindowHandle window,
                     ui::Entity<TextInputState> input)
    : id_(std::move(id)), input_(std::move(input)), window_(window) {}

TextField TextField::create(ui::ElementId id, ui::Window& window, ui::Context<TextField>& cx) {
  ui::Entity<TextInputState> input = TextInputState::make(cx.app());
  // The shell pads the box; the editor draws its text flush with it.
  (void)input.update(cx.app(), [](TextInputState& s, ui::Context<TextInputState>& icx) {
    detail::sync_editor_look(s, icx, icx.app(), 0, 0);
  });
  TextField field(std::move(id), window.handle(), input);
  // The subscription is stored in the field, so it ends when the field does. The handler is given
  // the field as an argument instead of capturing the local one, which is about to be moved out.
  field.subscription_ = cx.subscribe<InputEvent>(
      input, [](TextField& f, ui::Entity<TextInputState>, const InputEvent& e,
                ui::Context<TextField>& fcx) { f.on_input_event(e, fcx); });
  return field;
}

// The text is kept twice: placeholder_ stays for the accessibility data, which may be sent again
// later, while pending_placeholder_ is used up by the next render. The copy has to come before the
// move.
TextField&& TextField::placeholder(ui::SharedString text) && {
  placeholder_ = text;
  pending_placeholder_ = std::move(text);
  needs_sync_ = true;
  return std::move(*this);
}
TextField&& TextField::label(ui::SharedString text) && {
  label_ = std::move(text);
  needs_sync_ = true;
  return std::move(*this);
}
TextField&& TextField::label_weight(float weight) && {
  label_weight_ = weight;
  return std::move(*this);
}
TextField&& TextField::hint(ui::SharedString text) && {
  hint_ = std::move(text);
  return std::move(*this);
}
TextField&& TextField::clearable(bool on) && {
  clearable_ = on;
  return std::move(*this);
}
TextField&& TextField::borderless(bool on) && {
  borderless_ = on;
  return std::move(*this);
}
TextField&& TextField::disabled(bool on) && {
  disabled_ = on;
  return std::move(*this);
}
TextField&& TextField::tall(bool on) && {
  tall_ = on;
  return std::move(*this);
}
TextField&& TextField::keep_message_room(bool on) && {
  keep_message_room_ = on;
  return std::move(*this);
}
TextField&& TextField::one_line_message(bool on) && {
  one_line_message_ = on;
  return std::move(*this);
}
TextField&& TextField::leading_icon(icon::IconName name) && {
  leading_icon_ = name;
  return std::move(*this);
}
// The text waits for the next render. Until then text() does not show it, because that reads the
// editor.
TextField&& TextField::default_value(ui::SharedString text) && {
  pending_value_ = std::move(text);
  return std::move(*this);
}
TextField&& TextField::on_change(TextCallback callback) && {
  on_change_ = std::move(callback);
  return std::move(*this);
}
TextField&& TextField::on_submit(TextCallback callback) && {
  on_submit_ = std::move(callback);
  return std::move(*this);
}

// This name wins over label_ when render fills in the editor's accessibility data; the label drawn
// on screen does not change.
void TextField::set_accessible_label(ui::SharedString text, ui::Context<TextField>& cx) {
  accessible_label_ = std::move(text);
  needs_sync_ = true;
  cx.notify();
}

void TextField::set_value(std::string_view text, ui::Window&, ui::Context<TextField>& cx) {
  // Recorded before the editor changes, so that a Change event caused by set_text finds equal text
  // and is dropped. A value set from code thus does not come back through on_change.
  value_ = ui::SharedString(text);
  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    s.set_text(text, icx);
  });
  cx.notify();
}

void TextField::set_one_line_message(bool on, ui::Context<TextField>& cx) {
  if (one_line_message_ == on) return;
  one_line_message_ = on;
  cx.notify();
}

// Presence of the text decides, not its content: an empty string still marks the field invalid,
// and nullopt takes both the mark and the message away.
void TextField::set_error(std::optional<ui::SharedString> text, ui::Context<TextField>& cx) {
  if (text) {
    invalid_ = true;
    error_ = std::move(text);
  } else if (invalid_) {
    invalid_ = false;
    error_.reset();
  }
  cx.notify();
}

// Unlike set_value, this leaves value_ alone, so a Change event from the emptied editor still
// differs from it and is reported to the owner. The error goes too, which the clear button does
// not do.
void TextField::clear(ui::Window& window, ui::Context<TextField>& cx) {
  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    s.clear(window, icx);
  });
  if (invalid_) {
    invalid_ = false;
    error_.reset();
  }
  cx.notify();
}

ui::SharedString TextField::text(const ui::App& app) const {
  return ui::SharedString(input_.read(app).text());
}

// Focus belongs to the editor inside, so its handle is the one to focus, not the field entity
// itself.
void TextField::focus(const ui::Entity<TextField>& field, ui::Window& window, ui::App& app) {
  const ui::Entity<TextInputState> input = field.read(app).input_;
  input.read(app).focus_handle().focus(window);
}

void TextField::call(const TextCallback& callback, const ui::SharedString& text,
                     ui::App& app) const {
  // Both levels are tested, because the holder may be null and the function inside it may be
  // empty.
  if (!callback || !*callback) return;
  TextCallback held = callback; // the callback may replace the field's own
  (void)window_.update(app, [&](ui::Window& window, ui::App& cx) { (*held)(text, window, cx); });
}

void TextField::on_input_event(const InputEvent& event, ui::Context<TextField>& cx) {
  switch (event.kind) {
  case InputEvent::Kind::Change: {
    const std::string& now = input_.read(cx.app()).text();
    // Without this test a value set by set_value or by render would be announced as if the user
    // had typed it.
    if (now == value_.view()) return;
    value_ = ui::SharedString(now);
    // The callback may set another value and so overwrite value_. The local copy keeps the emitted
    // event on the text that the callback was given.
    const ui::SharedString text = value_;
    call(on_change_, text, cx.app());
    cx.emit(FieldEvent::changed(text));
    cx.notify();
    return;
  }
  case InputEvent::Kind::PressEnter: {
    // Read from the editor, so the submitted text is current even if value_ has not caught up with
    // it.
    const ui::SharedString text = this->text(cx.app());
    call(on_submit_, text, cx.app());
    cx.emit(FieldEvent::submitted(text));
    return;
  }
  case InputEvent::Kind::Focus:
  case InputEvent::Kind::Blur:
    // The frame's focused look is worked out in render, so a focus change needs a new render to
    // show.
    cx.notify();
    return;
  }
}

// Each pending item is taken out as it is read and so applied once. If the default text stayed in
// place, every later render would overwrite what the user has typed since.
shell::FieldShell TextField::render(ui::Window& window, ui::Context<TextField>& cx) {
  std::optional<ui::SharedString> placeholder = std::exchange(pending_placeholder_, std::nullopt);
  std::optional<ui::SharedString> pending = std::exchange(pending_value_, std::nullopt);
  const bool sync = std::exchange(needs_sync_, false);
  // As in set_value, value_ is set ahead of the editor, so a default value is not reported as a
  // change.
  if (pending) value_ = *pending;

  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    if (placeholder) {
      s.set_placeholder(placeholder->str(), icx);
      icx.notify();
    }
    if (pending) s.set_text(pending->view(), icx);
    if (sync) {
      const std::optional<ui::SharedString>& name = accessible_label_ ? accessible_label_ : label_;
      // The editor's last flag would announce every field as required; no field here is.
      s.set_accessibility(name ? name->str() : std::string(),
                          placeholder_ ? placeholder_->str() : std::string(), std::string(),
                          ui::Role::TextInput, false);
    }
    // Compared first, so a render that changes nothing here leaves the editor alone.
    if (s.disabled() != disabled_) s.set_disabled(disabled_, icx);
    detail::sync_editor_look(s, icx, icx.app(), 0, 0);
  });

  const TextInputState& state = input_.read(cx.app());
  const ui::FocusHandle focus = state.focus_handle();
  const bool focused = focus.is_focused(window);
  // Read after the update above, so a default value applied in this render already brings up the
  // clear button.
  const bool show_clear = clearable_ && !disabled_ && !state.text().empty();

  const theme::Theme& installed = theme::Theme::global(cx.app());
  const shell::ShellColors colors = shell::shell_colors(installed.colors);

  shell::FieldShell frame =
      shell::FieldShell(id_, ui::widgets::text_input(input_, child_id(id_, "input")).w_full())
          .padding_right(show_clear ? 6.0f : 12.0f)
          .label(label_)
          .label_weight(label_weight_)
          .hint(hint_)
          .error(invalid_ ? error_ : std::nullopt)
          .status(invalid_ ? shell::FieldStatus::Error : shell::FieldStatus::None)
          .leading_icon(leading_icon_)
          .focused(focused)
          .disabled(disabled_)
          .large(tall_)
          .plain(borderless_)
          .keep_message_room(keep_message_room_)
          .one_line_message(one_line_message_)
          .focus_target(focus);
  if (show_clear) {
    // The click handler holds a weak handle: the button does not keep the field alive, and a click
    // that arrives after the field is gone has nothing to update.
    ui::Div clear = ui::div();
    clear.id("clear")
        .flex_none()
        .size(ui::px(20))
        .rounded_full()
        .flex_row()
        .items_center()
        .justify_center()
        .cursor_pointer()
        .hover(ui::style().bg(installed.colors.neutral_alpha_100))
        .on_click([weak = cx.weak_entity()](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
          (void)weak.update(app, [&](TextField& f, ui::Context<TextField>& fcx) {
            // Only the editor is emptied: the error stays until the owner drops it.
            (void)f.input_.update(fcx.app(), [&](TextInputState& s,
                                                 ui::Context<TextInputState>& icx) {
              s.clear(w, icx);
            });
          });
        })
        .child(icon::icon(icon::IconName::Close, ui::px(14), colors.icon));
    // Press waves only: nothing else starts one.
    effect::ripple::attach_ripple(clear, {}, effect::ripple::RippleTrigger());
    return std::move(frame).trailing(std::move(clear));
  }
  return frame;
}

} // namespace kelvane::field::input
