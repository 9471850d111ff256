/*
 * Runs a multi-line text field by joining an editor entity, which holds the live text, to a
 * FieldShell, which draws the surroundings. Builder calls store settings, and render passes the
 * waiting ones to the editor in a single update before it builds elements. Edits return as input
 * events to on_input_event, which runs the callback, emits a FieldEvent and asks for a repaint.
 * value_ mirrors the last text known here; a Change event that matches it is dropped, which keeps
 * text set by the program from being reported as an edit.
 */
#include <kelvane/field/textarea.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include <kelvane/keyed_state.hpp>

#include "field/editor_look.hpp"
#include <ui/accessibility.hpp>
#include <ui/app.hpp>

namespace kelvane::field::textarea {

namespace {

using ui::widgets::InputEvent;
using ui::widgets::TextInputState;

void call(const TextCallback& callback, const ui::SharedString& text,
          const ui::AnyWindowHandle& window, ui::App& app) {
  // Two cases are ruled out: no callback object at all, and one that holds an empty function.
  if (!callback || !*callback) return;
  // The argument refers to a member of the area, which the callback may replace while it runs; the
  // copy keeps the call independent of that.
  TextCallback held = callback;
  (void)window.update(app, [&](ui::Window& w, ui::App& cx) { (*held)(text, w, cx); });
}

} // namespace

TextArea::TextArea(ui::ElementId id, ui::AnyWindowHandle window, ui::Entity<TextInputState> input)
    : id_(std::move(id)), input_(std::move(input)), window_(window) {}

TextArea TextArea::create(ui::ElementId id, ui::Window& window, ui::Context<TextArea>& cx) {
  ui::Entity<TextInputState> input = TextInputState::make(cx.app(), true);
  (void)input.update(cx.app(), [](TextInputState& s, ui::Context<TextInputState>& icx) {
    detail::sync_editor_look(s, icx, icx.app(), 12, 6);
  });
  // The entity handle is copied here because the subscription below still needs it.
  TextArea area(std::move(id), window.handle(), input);
  area.subscription_ = cx.subscribe<InputEvent>(
      input, [](TextArea& a, ui::Entity<TextInputState>, const InputEvent& e,
                ui::Context<TextArea>& acx) { a.on_input_event(e, acx); });
  return area;
}

// Shares one slot with auto_grow, so the later of the two calls wins.
TextArea&& TextArea::rows(std::size_t count) && {
  pending_rows_ = TextAreaRows::fixed(count);
  return std::move(*this);
}
TextArea&& TextArea::auto_grow(std::size_t min, std::size_t max) && {
  pending_rows_ = TextAreaRows::auto_grow(min, max);
  return std::move(*this);
}
// Kept twice: the pending copy is used up by the next render, while placeholder_ stays for later
// rebuilds of the accessibility data.
TextArea&& TextArea::placeholder(ui::SharedString text) && {
  placeholder_ = text;
  pending_placeholder_ = std::move(text);
  needs_sync_ = true;
  return std::move(*this);
}
// The label also serves as the accessible name when no separate one is set, hence the sync flag.
TextArea&& TextArea::label(ui::SharedString text) && {
  label_ = std::move(text);
  needs_sync_ = true;
  return std::move(*this);
}
TextArea&& TextArea::label_weight(float weight) && {
  label_weight_ = weight;
  return std::move(*this);
}
TextArea&& TextArea::hint(ui::SharedString text) && {
  hint_ = std::move(text);
  return std::move(*this);
}
TextArea&& TextArea::disabled(bool on) && {
  disabled_ = on;
  return std::move(*this);
}
// Waits for the next render, which puts it into the editor once and then forgets it.
TextArea&& TextArea::default_value(ui::SharedString text) && {
  pending_value_ = std::move(text);
  return std::move(*this);
}
TextArea&& TextArea::on_change(TextCallback callback) && {
  on_change_ = std::move(callback);
  return std::move(*this);
}
TextArea&& TextArea::on_submit(TextCallback callback) && {
  on_submit_ = std::move(callback);
  return std::move(*this);
}

void TextArea::set_accessible_label(ui::SharedString text, ui::Context<TextArea>& cx) {
  accessible_label_ = std::move(text);
  needs_sync_ = true;
  cx.notify();
}

// value_ changes before the editor does, so a Change event carrying this same text finds no
// difference and on_change_ is not run.
void TextArea::set_value(std::string_view text, ui::Window&, ui::Context<TextArea>& cx) {
  value_ = ui::SharedString(text);
  // A text put in from outside is read from its start: the caret and the view go there.
  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    s.set_text_at(text, 0, icx);
  });
  cx.notify();
}

// Passing nullopt clears both the flag and the text; an error replaces any earlier one.
void TextArea::set_error(std::optional<ui::SharedString> text, ui::Context<TextArea>& cx) {
  if (text) {
    invalid_ = true;
    error_ = std::move(text);
  } else if (invalid_) {
    invalid_ = false;
    error_.reset();
  }
  cx.notify();
}

// Records the flag and asks for a repaint; render carries it over to the editor.
void TextArea::set_disabled(bool disabled, ui::Context<TextArea>& cx) {
  if (disabled_ == disabled) return;
  disabled_ = disabled;
  cx.notify();
}

ui::SharedString TextArea::text(const ui::App& app) const {
  return ui::SharedString(input_.read(app).text());
}

// Change keeps value_ in step, PressEnter submits, and focus changes just cause a repaint.
void TextArea::on_input_event(const InputEvent& event, ui::Context<TextArea>& cx) {
  switch (event.kind) {
  case InputEvent::Kind::Change: {
    const std::string& now = input_.read(cx.app()).text();
    if (now == value_.view()) return;
    value_ = ui::SharedString(now);
    // now points into the editor and value_ can be changed by the callback, so the callback and
    // the event below share this separate copy.
    const ui::SharedString text = value_;
    call(on_change_, text, window_, cx.app());
    cx.emit(FieldEvent::changed(text));
    cx.notify();
    return;
  }
  case InputEvent::Kind::PressEnter: {
    // Plain Enter is a new line; Ctrl+Enter submits. The editor takes the action, so it
    // never reaches the area's ancestors either way.
    if (!event.secondary || disabled_) return;
    const ui::SharedString text = this->text(cx.app());
    call(on_submit_, text, window_, cx.app());
    cx.emit(FieldEvent::submitted(text));
    return;
  }
  // Focus is not stored in the area; the repaint makes render ask the handle again.
  case InputEvent::Kind::Focus:
  case InputEvent::Kind::Blur:
    cx.notify();
    return;
  }
}

shell::FieldShell TextArea::render(ui::Window& window, ui::Context<TextArea>& cx) {
  // Taking the pending values out leaves the slots empty, so each is applied once. Otherwise a
  // later render would put the default text back over what the user typed.
  std::optional<TextAreaRows> rows = std::exchange(pending_rows_, std::nullopt);
  std::optional<ui::SharedString> placeholder = std::exchange(pending_placeholder_, std::nullopt);
  std::optional<ui::SharedString> pending = std::exchange(pending_value_, std::nullopt);
  const bool sync = std::exchange(needs_sync_, false);
  // Set ahead of the editor's text for the same reason as in set_value: the resulting Change event
  // must find the two equal.
  if (pending) value_ = *pending;

  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    if (rows) {
      // Capped before the narrowing to int, so a huge count such as 5000000 becomes 100000 and not
      // an overflowed number.
      const auto clamp_int = [](std::size_t n) {
        return static_cast<int>(std::min<std::size_t>(n, 100000));
      };
      if (rows->kind == TextAreaRows::Kind::Fixed) {
        s.set_rows(ui::widgets::Rows::fixed(clamp_int(rows->min)), icx);
      } else {
        // A maximum below the minimum is raised to it: auto_grow(5, 2) acts as 5 to 5.
        const std::size_t max = std::max(rows->max, rows->min);
        s.set_rows(ui::widgets::Rows::auto_grow(clamp_int(rows->min), clamp_int(max)), icx);
      }
      icx.notify();
    }
    if (placeholder) {
      s.set_placeholder(placeholder->str(), icx);
      icx.notify();
    }
    if (pending) s.set_text(pending->view(), icx);
    if (sync) {
      // An explicit accessible label wins over the visible one; with neither, the name is empty.
      const std::optional<ui::SharedString>& name = accessible_label_ ? accessible_label_ : label_;
      s.set_accessibility(name ? name->str() : std::string(),
                          placeholder_ ? placeholder_->str() : std::string(), std::string(),
                          ui::Role::TextInput, false);
    }
    // Compared first, so that an unchanged flag does not notify the editor on each render.
    if (s.disabled() != disabled_) {
      s.set_disabled(disabled_, icx);
      icx.notify();
    }
    // Repeated on every render with the same 12 and 6 as in create, so the editor keeps up with
    // the current look; change both calls together.
    detail::sync_editor_look(s, icx, icx.app(), 12, 6);
  });

  const ui::FocusHandle focus = input_.read(cx.app()).focus_handle();
  const bool focused = focus.is_focused(window);

  ui::Div control = ui::div();
  control.id("control").w_full().on_hover(
      [weak = cx.weak_entity()](bool hovered, ui::Window&, ui::App& app) {
        (void)weak.update(app, [&](TextArea& a, ui::Context<TextArea>& acx) {
          if (a.hovered_ == hovered) return;
          a.hovered_ = hovered;
          acx.notify();
        });
      });
  if (!disabled_) {
    // Ahead of the editor, which would indent and outdent: Tab and Shift+Tab leave the
    // area, forwards and backwards.
    control.capture_action<ui::widgets::Indent>(
        [](const ui::widgets::Indent&, ui::Window& w, ui::App&) { w.focus_next(); });
    control.capture_action<ui::widgets::Outdent>(
        [](const ui::widgets::Outdent&, ui::Window& w, ui::App&) { w.focus_prev(); });
  }
  control.child(ui::widgets::text_input(input_, child_id(id_, "input")).w_full());

  // bare makes the shell leave out its own padding. The error text is passed on only while
  // invalid_ is set, together with the matching status.
  return shell::FieldShell(id_, std::move(control))
      .padding_right(12)
      .multiline(true)
      .bare(true)
      .label(label_)
      .label_weight(label_weight_)
      .hint(hint_)
      .error(invalid_ ? error_ : std::nullopt)
      .status(invalid_ ? shell::FieldStatus::Error : shell::FieldStatus::None)
      .focused(focused)
      .disabled(disabled_)
      .focus_target(focus);
}

} // namespace kelvane::field::textarea
