// kelvane/field/shell.hpp: the frame every text-like field draws around its input, and
// the label and message lines above and below it.
//
// FieldShell is a value rebuilt every frame from the field's current state: an optional
// label, a rounded outlined box (32 px, 38 px when large) holding an optional leading
// icon, the field's content and trailing elements, and an optional hint or error line.
// It keeps no state; the field that uses it owns focus, text and status.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <kelvane/icon.hpp>
#include <kelvane/theme/colors.hpp>
#include <ui/color.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/focus.hpp>
#include <ui/shared_string.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace kelvane::field::shell {

enum class FieldStatus : std::uint8_t { None, Error, Warning };

// The fifteen colours of a field's frame, in the order the field colour set lists them.
struct ShellColors {
  ui::Hsla foreground, icon, container, container_disabled, outline, outline_hover,
      outline_focus, hover_ring, focus_ring, error_outline, error_hover_ring, error_focus_ring,
      warning_outline, warning_hover_ring, warning_focus_ring;
};
ShellColors shell_colors(const theme::ThemeColors& colors);

// The slots a status picks from the colour set.
struct StatusSlots {
  ui::Hsla outline, outline_hover, outline_focus, hover_ring, focus_ring, message;
};
StatusSlots status_slots(const theme::ThemeColors& colors, FieldStatus status);

// The base text size × 13 / 14, in single precision.
float small_text_size(float base);

// The line naming a field. A press on it focuses `focus_handle` when one is given.
class FieldLabel {
 public:
  FieldLabel(std::optional<float> weight, std::optional<ui::FocusHandle> focus_handle,
             ui::SharedString text, bool disabled)
      : weight_(weight), focus_handle_(std::move(focus_handle)), text_(std::move(text)),
        disabled_(disabled) {}

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  std::optional<float> weight_; // none: the theme's medium weight
  std::optional<ui::FocusHandle> focus_handle_;
  ui::SharedString text_;
  bool disabled_ = false;
};

// The small line under a field; none as colour means on_surface_variant.
class FieldMessage {
 public:
  explicit FieldMessage(ui::SharedString text, std::optional<ui::Hsla> color = std::nullopt)
      : text_(std::move(text)), color_(color) {}

  // Kept on one line, running past the field's width instead of wrapping under a narrow
  // field; the owner leaves the room beside it.
  FieldMessage&& one_line(bool on) && {
    one_line_ = on;
    return std::move(*this);
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::SharedString text_;
  std::optional<ui::Hsla> color_;
  bool one_line_ = false;
};

class FieldShell {
 public:
  template <ui::IntoElement E>
  FieldShell(ui::ElementId id, E&& content)
      : id_(std::move(id)), content_(ui::into_any_element(std::forward<E>(content))) {}

  template <ui::IntoElement E> FieldShell&& trailing(E&& element) && {
    trailing_.push_back(ui::into_any_element(std::forward<E>(element)));
    return std::move(*this);
  }
  FieldShell&& leading_icon(std::optional<icon::IconName> name) && {
    leading_icon_ = name;
    return std::move(*this);
  }
  FieldShell&& label(std::optional<ui::SharedString> text) && {
    label_ = std::move(text);
    return std::move(*this);
  }
  FieldShell&& label_weight(std::optional<float> weight) && {
    label_weight_ = weight;
    return std::move(*this);
  }
  FieldShell&& hint(std::optional<ui::SharedString> text) && {
    hint_ = std::move(text);
    return std::move(*this);
  }
  FieldShell&& error(std::optional<ui::SharedString> text) && {
    error_ = std::move(text);
    return std::move(*this);
  }
  FieldShell&& status(FieldStatus status) && {
    status_ = status;
    return std::move(*this);
  }
  FieldShell&& focus_target(std::optional<ui::FocusHandle> handle) && {
    focus_target_ = std::move(handle);
    return std::move(*this);
  }
  FieldShell&& focused(bool on) && {
    focused_ = on;
    return std::move(*this);
  }
  FieldShell&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }
  FieldShell&& large(bool on) && {
    large_ = on;
    return std::move(*this);
  }
  FieldShell&& multiline(bool on) && {
    multiline_ = on;
    return std::move(*this);
  }
  FieldShell&& plain(bool on) && {
    plain_ = on;
    return std::move(*this);
  }
  FieldShell&& bare(bool on) && {
    bare_ = on;
    return std::move(*this);
  }
  // The message line on one line past a narrow field's width (FieldMessage::one_line).
  FieldShell&& one_line_message(bool on) && {
    one_line_message_ = on;
    return std::move(*this);
  }
  // Room for a one-line message stays under the box while there is none, so that a
  // message appearing moves nothing around the field.
  FieldShell&& keep_message_room(bool on) && {
    keep_message_room_ = on;
    return std::move(*this);
  }
  FieldShell&& padding_right(float px) && {
    padding_right_ = px;
    return std::move(*this);
  }

  float right_padding() const { return padding_right_; }
  std::size_t trailing_count() const { return trailing_.size(); }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::ElementId id_;
  ui::AnyElement content_;
  std::vector<ui::AnyElement> trailing_;
  std::optional<icon::IconName> leading_icon_;
  std::optional<ui::SharedString> label_;
  std::optional<float> label_weight_;
  std::optional<ui::SharedString> hint_;
  std::optional<ui::SharedString> error_;
  FieldStatus status_ = FieldStatus::None;
  std::optional<ui::FocusHandle> focus_target_;
  bool focused_ = false;
  bool disabled_ = false;
  bool large_ = false;
  bool multiline_ = false;
  bool plain_ = false;
  bool bare_ = false;
  bool one_line_message_ = false;
  bool keep_message_room_ = false;
  float padding_right_ = 12;
};

} // namespace kelvane::field::shell
