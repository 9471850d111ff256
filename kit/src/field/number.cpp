/*
 * Runs a numeric field: an editor holds the text, a shared NumericMask decides which text is
 * allowed, and a stepper with two chevron buttons surrounds the editor. Proposed text is checked
 * by the editor's validator, pasted text is filtered by paste_text, and losing focus pulls the
 * number into the range. Changes meet in on_input_changed, which reports text that differs from
 * last_text_. Text set from code is written to last_text_ first and so stays unreported.
 */
#include <kelvane/field/number.hpp>

#include <string>
#include <utility>

#include <fmt/format.h>

#include <kelvane/keyed_state.hpp>

#include "field/editor_look.hpp"
#include <kelvane/theme/theme.hpp>
#include <ui/accessibility.hpp>
#include <ui/app.hpp>
#include <ui/clipboard.hpp>
#include <ui/input.hpp>
#include <ui/widgets/number_input.hpp>

namespace kelvane::field::number {

namespace {

using numeric_mask::NumericMask;
using ui::widgets::InputEvent;
using ui::widgets::TextInputState;

} // namespace

// Writes a fixed number of fraction digits, padding with zeros: precision 2 turns 1.5 into 1.50,
// and precision 0 writes no point.
ui::SharedString format_value(std::size_t precision, double value) {
  return ui::SharedString(fmt::format("{:.{}f}", value, precision));
}

// The chevron decides the id as well as the picture. A disabled button is only dimmed here; it
// keeps its pointer cursor and hover colour.
ui::Div stepper_button(icon::IconName chevron, bool disabled, ui::App& app) {
  const theme::Theme& installed = theme::Theme::global(app);
  const shell::ShellColors colors = shell::shell_colors(installed.colors);
  ui::Div button = ui::div();
  button.id(chevron == icon::IconName::ChevronUp ? "increase" : "decrease")
      .flex_none()
      .size(ui::px(20))
      .rounded(ui::px(4))
      .flex_row()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .hover(ui::style().bg(installed.colors.neutral_alpha_100))
      .child(icon::icon(chevron, ui::px(12), colors.icon));
  if (disabled) button.opacity(0.5f);
  return button;
}

NumberField::NumberField(ui::ElementId id, ui::AnyWindowHandle window,
                         ui::Entity<TextInputState> input, std::shared_ptr<NumericMask> mask)
    : id_(std::move(id)), input_(std::move(input)), mask_(std::move(mask)), window_(window) {}

NumberField NumberField::create(ui::ElementId id, ui::Window& window,
                                ui::Context<NumberField>& cx) {
  // With no bounds and precision 0, the mask allows a minus sign, sets no limit on integer digits
  // and has no decimal separator.
  auto mask = std::make_shared<NumericMask>(NumericMask::for_range(std::nullopt, std::nullopt, 0));
  ui::Entity<TextInputState> input = TextInputState::make(cx.app());
  (void)input.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    // The validator holds the same mask object as the field. Because range assigns into that
    // object instead of replacing the pointer, new limits apply without installing the validator
    // again.
    s.set_validator([mask](std::string_view proposed) {
      return NumericMask::is_normalized(proposed, *mask);
    });
    detail::sync_editor_look(s, icx, icx.app(), 0, 0);
  });
  NumberField field(std::move(id), window.handle(), input, mask);
  field.subscription_ = cx.subscribe<InputEvent>(
      input, [](NumberField& f, ui::Entity<TextInputState>, const InputEvent& e,
                ui::Context<NumberField>& fcx) { f.on_input_event(e, fcx); });
  return field;
}

NumberField&& NumberField::label(ui::SharedString text) && {
  label_ = std::move(text);
  needs_sync_ = true;
  return std::move(*this);
}
NumberField&& NumberField::hint(ui::SharedString text) && {
  hint_ = std::move(text);
  return std::move(*this);
}
NumberField&& NumberField::placeholder(ui::SharedString text) && {
  placeholder_ = std::move(text);
  needs_sync_ = true;
  return std::move(*this);
}
// The message alone shows nothing: render passes it to the shell only while invalid_ is set.
NumberField&& NumberField::error(ui::SharedString text) && {
  error_ = std::move(text);
  return std::move(*this);
}
NumberField&& NumberField::invalid(bool on) && {
  invalid_ = on;
  return std::move(*this);
}
NumberField&& NumberField::disabled(bool on) && {
  disabled_ = on;
  return std::move(*this);
}
NumberField&& NumberField::tall(bool on) && {
  tall_ = on;
  return std::move(*this);
}
NumberField&& NumberField::label_weight(float weight) && {
  label_weight_ = weight;
  return std::move(*this);
}
// The mask takes precision_ as it stands at this call, so precision comes before range in a chain:
// precision(2) and then range(0, 10) allows two fraction digits.
NumberField&& NumberField::range(std::optional<double> min, std::optional<double> max) && {
  min_ = min;
  max_ = max;
  *mask_ = NumericMask::for_range(min, max, precision_);
  needs_sync_ = true;
  return std::move(*this);
}
NumberField&& NumberField::step(double step) && {
  step_ = step;
  needs_sync_ = true;
  return std::move(*this);
}
NumberField&& NumberField::precision(std::size_t digits) && {
  precision_ = std::min<std::size_t>(digits, 65535);
  return std::move(*this);
}
NumberField&& NumberField::on_change(ValueCallback callback) && {
  on_change_ = std::move(callback);
  return std::move(*this);
}

// Gives nothing for text without a number, such as an empty field or a lone minus sign. The result
// is not clamped, so while the user types it may lie outside min_ and max_.
std::optional<double> NumberField::value(const ui::App& app) const {
  return NumericMask::parse(input_.read(app).text(), *mask_);
}

void NumberField::set_value(double value, ui::Window&, ui::Context<NumberField>& cx) {
  // A text still waiting from set_pending_text would otherwise replace this newer value at the
  // next render.
  pending_text_.reset();
  // Set before the editor changes, so that a resulting Change event compares equal and on_change
  // is not called for a value the owner set.
  last_text_ = format_value(precision_, value);
  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    s.set_text(last_text_.view(), icx);
  });
  cx.notify();
}

// Needs no window: the text is kept until render hands it to the editor. A second call before then
// replaces the first.
void NumberField::set_pending_text(ui::SharedString text, ui::Context<NumberField>& cx) {
  pending_text_ = std::move(text);
  cx.notify();
}

void NumberField::on_input_event(const InputEvent& event, ui::Context<NumberField>& cx) {
  switch (event.kind) {
  case InputEvent::Kind::Change:
    on_input_changed(cx);
    return;
  case InputEvent::Kind::PressEnter:
    cx.emit(FieldEvent::submitted(ui::SharedString(input_.read(cx.app()).text())));
    return;
  case InputEvent::Kind::Focus:
    cx.notify();
    return;
  case InputEvent::Kind::Blur:
    // Clamping comes first, so the text reported next is the corrected one. If the editor also
    // raises a Change event for it, last_text_ already matches and nothing is reported twice.
    clamp_and_commit(cx);
    on_input_changed(cx);
    cx.notify();
    return;
  }
}

// Passes on a text once, whichever path changed it. The callback receives the parsed number, or
// nothing when the text holds none, while the emitted event carries the text itself.
void NumberField::on_input_changed(ui::Context<NumberField>& cx) {
  const std::string& now = input_.read(cx.app()).text();
  if (now == last_text_.view()) return;
  last_text_ = ui::SharedString(now);
  const ui::SharedString text = last_text_;
  if (on_change_ && *on_change_) {
    // The copy keeps the function alive if the callback replaces on_change_ while it runs.
    ValueCallback held = on_change_;
    const std::optional<double> parsed = NumericMask::parse(text.view(), *mask_);
    (void)window_.update(cx.app(), [&](ui::Window& w, ui::App& app) { (*held)(parsed, w, app); });
  }
  cx.emit(FieldEvent::changed(text));
  cx.notify();
}

// With a range of 1 to 10 and precision 0, 25 becomes 10 and 0 becomes 1. Text without a number,
// or with one inside the range, keeps the form the user gave it.
void NumberField::clamp_and_commit(ui::Context<NumberField>& cx) {
  const std::optional<double> current = value(cx.app());
  if (!current) return;
  double target = 0;
  if (min_ && *current < *min_) target = *min_;
  else if (max_ && *current > *max_) target = *max_;
  else return;
  const ui::SharedString text = format_value(precision_, target);
  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    // The caret goes to the end of the new text, since the old position may not exist in it.
    s.set_text_at(text.view(), text.size(), icx);
  });
}

void NumberField::on_paste(ui::Context<NumberField>& cx) {
  if (disabled_) return;
  // The clipboard's owner answers in its own time; the mask applies to the field as it is
  // then.
  cx.spawn([](ui::WeakEntity<NumberField> self, ui::AsyncApp async) -> ui::Task<void> {
      // The two handles are parameters, so they live in the coroutine's frame across the wait.
      // Captures would belong to the lambda object, which can be gone when the clipboard answers.
      ui::Result<ui::Task<ui::ClipboardContents>> reading =
          async.update([](ui::App& app) { return ui::read_clipboard(app); });
      if (!reading) co_return;
      ui::Task<ui::ClipboardContents> pending = std::move(*reading);
      const ui::ClipboardContents contents = co_await std::move(pending);
      const std::optional<std::string> clipboard = contents.text();
      if (!clipboard) co_return;
      (void)async.update(self, [&](NumberField& field, ui::Context<NumberField>& fcx) {
        field.paste_text(*clipboard, fcx);
      });
    }).detach();
}

void NumberField::paste_text(std::string_view clipboard, ui::Context<NumberField>& cx) {
  // Tested again, because the field may have been disabled while the clipboard was being read.
  if (disabled_) return;
  const TextInputState& state = input_.read(cx.app());
  const ui::widgets::TextSelection selection = state.selection();
  // The clipboard text replaces the current selection, or goes in at the caret when the selection
  // is empty. No result means there is nothing to apply, and both text and caret stay.
  std::optional<EditResult> result =
      filter_edit(state.text(), selection.start(), selection.end(), clipboard, *mask_);
  if (!result) return;
  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    s.set_text_at(result->text, result->caret, icx);
  });
}

ui::Div NumberField::render(ui::Window& window, ui::Context<NumberField>& cx) {
  std::optional<ui::SharedString> pending = std::exchange(pending_text_, std::nullopt);
  // Keeps last_text_ equal to what the editor is about to receive, so this text is not reported as
  // the user's change.
  if (pending) last_text_ = *pending;
  const bool sync = std::exchange(needs_sync_, false);

  (void)input_.update(cx.app(), [&](TextInputState& s, ui::Context<TextInputState>& icx) {
    if (sync) {
      if (placeholder_) {
        s.set_placeholder(placeholder_->str(), icx);
        icx.notify();
      }
      s.set_accessibility(label_ ? label_->str() : std::string(), std::string(), std::string(),
                          ui::Role::NumberInput, false);
    }
    if (pending) s.set_text(pending->view(), icx);
    if (s.disabled() != disabled_) {
      s.set_disabled(disabled_, icx);
      icx.notify();
    }
    detail::sync_editor_look(s, icx, icx.app(), 0, 0);
  });

  const ui::FocusHandle input_focus = input_.read(cx.app()).focus_handle();
  const bool focused = input_focus.is_focused(window);
  // Read after the update, so the buttons match a pending text applied in this same render.
  const std::optional<double> current = value(cx.app());
  // The comparison includes values beyond the bound, so a typed number below min_ dims the down
  // button too. With no number in the field neither button is dimmed.
  const bool at_min = min_ && current && *current <= *min_;
  const bool at_max = max_ && current && *current >= *max_;

  // The cast to int keeps the value, because precision() caps the digits at 65535.
  const ui::widgets::NumberStep rule{step_, min_, max_, static_cast<int>(precision_)};
  ui::Div stepper = ui::widgets::number_input(
      input_, child_id(id_, "number"), rule,
      ui::into_any_element(stepper_button(icon::IconName::ChevronDown, at_min, cx.app())),
      ui::into_any_element(stepper_button(icon::IconName::ChevronUp, at_max, cx.app())));
  stepper.w_full();

  ui::Div outer = ui::div();
  outer.w_full()
      .capture_action<ui::widgets::Paste>(
          [weak = cx.weak_entity()](const ui::widgets::Paste&, ui::Window&, ui::App& app) {
            // The input never pastes by itself: outside text goes through the mask.
            (void)weak.update(app, [](NumberField& f, ui::Context<NumberField>& fcx) {
              f.on_paste(fcx);
            });
          })
      .on_action<ui::widgets::Outdent>(
          [focus = focus_handle_](const ui::widgets::Outdent&, ui::Window& w, ui::App& app) {
            // Focus goes to the zero-sized element ahead of the shell, and the action is then
            // passed on. A later handler thus starts from the front of the field; starting from
            // the editor, it could land on that element and stay in the field.
            focus.focus(w);
            app.propagate();
          })
      .child(ui::div().size(ui::px(0)).track_focus(focus_handle_))
      .child(shell::FieldShell(id_, std::move(stepper))
                 .label(label_)
                 .hint(hint_)
                 .error(invalid_ ? error_ : std::nullopt)
                 .status(invalid_ ? shell::FieldStatus::Error : shell::FieldStatus::None)
                 .label_weight(label_weight_)
                 .large(tall_)
                 .focused(focused)
                 .disabled(disabled_)
                 .focus_target(input_focus)
                 .padding_right(2));
  return outer;
}

} // namespace kelvane::field::number
