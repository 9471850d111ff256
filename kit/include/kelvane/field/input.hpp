// kelvane/field/input.hpp: the kit's single-line text field.
//
// An entity the owner creates once and places in its tree as a child view. It owns the
// framework's single-line text input (editing, caret, selection, clipboard, input
// methods) and draws it inside the field shell with a label, a hint or error line, a
// placeholder, an optional leading icon and an optional clear button.
//
// Edits reach the owner through on_change and FieldEvent::Changed (callback first), Enter
// and Ctrl+Enter through on_submit and FieldEvent::Submitted. Programmatic writes
// (set_value, default_value) are silent: the field records the text before the editor
// reports it, so the report finds nothing new. Options are applied at the next render.
#pragma once

#include <optional>
#include <string_view>

#include <kelvane/field/event.hpp>
#include <kelvane/field/shell.hpp>
#include <kelvane/icon.hpp>
#include <ui/element_id.hpp>
#include <ui/entity.hpp>
#include <ui/shared_string.hpp>
#include <ui/subscription.hpp>
#include <ui/widgets/text_input.hpp>
#include <ui/window.hpp>

namespace kelvane::field::input {

class TextField {
 public:
  // Call inside App::new_entity<TextField>: makes the editor and subscribes to it.
  static TextField create(ui::ElementId id, ui::Window& window, ui::Context<TextField>& cx);

  // Options for the value before it becomes an entity.
  TextField&& placeholder(ui::SharedString text) &&;
  TextField&& label(ui::SharedString text) &&;
  TextField&& label_weight(float weight) &&;
  TextField&& hint(ui::SharedString text) &&;
  TextField&& clearable(bool on) &&;
  TextField&& borderless(bool on) &&;
  TextField&& disabled(bool on) &&;
  TextField&& tall(bool on) &&;
  TextField&& leading_icon(icon::IconName name) &&;
  TextField&& default_value(ui::SharedString text) &&;
  TextField&& on_change(TextCallback callback) &&;
  TextField&& on_submit(TextCallback callback) &&;
  // See FieldShell::keep_message_room and FieldShell::one_line_message.
  TextField&& keep_message_room(bool on) &&;
  TextField&& one_line_message(bool on) &&;

  // On the live field.
  void set_accessible_label(ui::SharedString text, ui::Context<TextField>& cx);
  void set_value(std::string_view text, ui::Window& window, ui::Context<TextField>& cx);
  void set_error(std::optional<ui::SharedString> text, ui::Context<TextField>& cx);
  void set_one_line_message(bool on, ui::Context<TextField>& cx);
  // Empties the editor (reported as a change) and drops the error state.
  void clear(ui::Window& window, ui::Context<TextField>& cx);
  ui::SharedString text(const ui::App& app) const;
  static void focus(const ui::Entity<TextField>& field, ui::Window& window, ui::App& app);

  const ui::Entity<ui::widgets::TextInputState>& input() const { return input_; }
  const ui::SharedString& value() const { return value_; }
  bool invalid() const { return invalid_; }
  const std::optional<ui::SharedString>& error() const { return error_; }

  shell::FieldShell render(ui::Window& window, ui::Context<TextField>& cx);

 private:
  TextField(ui::ElementId id, ui::AnyWindowHandle window,
            ui::Entity<ui::widgets::TextInputState> input);
  void on_input_event(const ui::widgets::InputEvent& event, ui::Context<TextField>& cx);
  void call(const TextCallback& callback, const ui::SharedString& text, ui::App& app) const;

  std::optional<float> label_weight_;
  std::optional<ui::SharedString> pending_placeholder_;
  std::optional<ui::SharedString> pending_value_;
  bool needs_sync_ = true;
  ui::ElementId id_;
  ui::SharedString value_;
  std::optional<ui::SharedString> label_;
  std::optional<ui::SharedString> accessible_label_;
  std::optional<ui::SharedString> hint_;
  std::optional<ui::SharedString> placeholder_;
  std::optional<ui::SharedString> error_;
  ui::Entity<ui::widgets::TextInputState> input_;
  TextCallback on_change_;
  TextCallback on_submit_;
  ui::Subscription subscription_;
  bool borderless_ = false;
  bool clearable_ = false;
  bool disabled_ = false;
  bool tall_ = false;
  bool invalid_ = false;
  bool keep_message_room_ = false;
  bool one_line_message_ = false;
  std::optional<icon::IconName> leading_icon_;
  ui::AnyWindowHandle window_;
};

} // namespace kelvane::field::input
