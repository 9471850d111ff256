// kelvane/field/textarea.hpp: the kit's multi-line text field.
//
// Follows the text field's scheme (options applied at the next render, silent
// programmatic writes, FieldEvent to observers) around the framework's multi-line text
// input, with a row rule for its height, submission by Ctrl+Enter, and Tab and Shift+Tab
// moving focus out of the area instead of indenting. It can be disabled and enabled
// again while it lives.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <kelvane/field/event.hpp>
#include <kelvane/field/shell.hpp>
#include <ui/element_id.hpp>
#include <ui/entity.hpp>
#include <ui/shared_string.hpp>
#include <ui/subscription.hpp>
#include <ui/widgets/text_input.hpp>
#include <ui/window.hpp>

namespace kelvane::field::textarea {

struct TextAreaRows {
  enum class Kind : std::uint8_t { Fixed, AutoGrow };
  Kind kind = Kind::Fixed;
  std::size_t min = 3, max = 3;
  static TextAreaRows fixed(std::size_t n) { return {Kind::Fixed, n, n}; }
  static TextAreaRows auto_grow(std::size_t min, std::size_t max) {
    return {Kind::AutoGrow, min, max};
  }
};

class TextArea {
 public:
  // Call inside App::new_entity<TextArea>.
  static TextArea create(ui::ElementId id, ui::Window& window, ui::Context<TextArea>& cx);

  TextArea&& rows(std::size_t count) &&;
  TextArea&& auto_grow(std::size_t min, std::size_t max) &&;
  TextArea&& placeholder(ui::SharedString text) &&;
  TextArea&& label(ui::SharedString text) &&;
  TextArea&& label_weight(float weight) &&;
  TextArea&& hint(ui::SharedString text) &&;
  TextArea&& disabled(bool on) &&;
  TextArea&& default_value(ui::SharedString text) &&;
  TextArea&& on_change(TextCallback callback) &&;
  TextArea&& on_submit(TextCallback callback) &&;

  void set_accessible_label(ui::SharedString text, ui::Context<TextArea>& cx);
  void set_value(std::string_view text, ui::Window& window, ui::Context<TextArea>& cx);
  void set_error(std::optional<ui::SharedString> text, ui::Context<TextArea>& cx);
  // Takes effect at the next render; the editor follows.
  void set_disabled(bool disabled, ui::Context<TextArea>& cx);
  ui::SharedString text(const ui::App& app) const;

  const ui::Entity<ui::widgets::TextInputState>& input() const { return input_; }
  bool hovered() const { return hovered_; }
  bool is_disabled() const { return disabled_; }
  // The scrollbar's visibility value: 2 while the pointer is over the area, else 0.
  float scrollbar_visibility() const { return hovered_ ? 2.0f : 0.0f; }

  shell::FieldShell render(ui::Window& window, ui::Context<TextArea>& cx);

 private:
  TextArea(ui::ElementId id, ui::AnyWindowHandle window,
           ui::Entity<ui::widgets::TextInputState> input);
  void on_input_event(const ui::widgets::InputEvent& event, ui::Context<TextArea>& cx);

  std::optional<TextAreaRows> pending_rows_ = TextAreaRows::fixed(3);
  std::optional<ui::SharedString> pending_placeholder_;
  std::optional<ui::SharedString> pending_value_;
  bool needs_sync_ = true;
  std::optional<float> label_weight_;
  ui::ElementId id_;
  ui::SharedString value_;
  std::optional<ui::SharedString> label_, accessible_label_, hint_, placeholder_, error_;
  ui::Entity<ui::widgets::TextInputState> input_;
  TextCallback on_change_;
  TextCallback on_submit_;
  ui::Subscription subscription_;
  bool disabled_ = false;
  bool hovered_ = false;
  bool invalid_ = false;
  ui::AnyWindowHandle window_;
};

} // namespace kelvane::field::textarea
