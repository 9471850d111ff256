// kelvane/field/number.hpp: the kit's number field.
//
// A single-line text input held to a numeric mask, with a decrease and an increase
// button (the framework's number input lays them out and binds up and down), an optional
// range, a step and a precision, drawn in the field shell. Typing and pasting never
// clamp, only the mask's digit limits hold; a step clamps as part of the step and never
// moves the value against its direction; losing focus brings a value outside the range
// back to the nearest bound. Programmatic writes are silent, as in the text field.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include <kelvane/field/event.hpp>
#include <kelvane/field/numeric_mask.hpp>
#include <kelvane/field/shell.hpp>
#include <kelvane/icon.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/shared_string.hpp>
#include <ui/subscription.hpp>
#include <ui/widgets/text_input.hpp>
#include <ui/window.hpp>

namespace kelvane::field::number {

using ValueCallback =
    std::shared_ptr<ui::Fn<void(std::optional<double>, ui::Window&, ui::App&)>>;

template <class F> ValueCallback value_callback(F f) {
  return std::make_shared<ui::Fn<void(std::optional<double>, ui::Window&, ui::App&)>>(
      std::move(f));
}

// Fixed-point with exactly `precision` fraction digits, "." as separator, no grouping.
ui::SharedString format_value(std::size_t precision, double value);

// One step button: 20 px, hover overlay, half opacity when marked disabled.
ui::Div stepper_button(icon::IconName chevron, bool disabled, ui::App& app);

class NumberField {
 public:
  // Call inside App::new_entity<NumberField>.
  static NumberField create(ui::ElementId id, ui::Window& window, ui::Context<NumberField>& cx);

  NumberField&& label(ui::SharedString text) &&;
  NumberField&& hint(ui::SharedString text) &&;
  NumberField&& placeholder(ui::SharedString text) &&;
  NumberField&& error(ui::SharedString text) &&;
  NumberField&& invalid(bool on) &&;
  NumberField&& disabled(bool on) &&;
  NumberField&& tall(bool on) &&;
  NumberField&& label_weight(float weight) &&;
  // Builds the mask from the bounds and the precision set so far.
  NumberField&& range(std::optional<double> min, std::optional<double> max) &&;
  NumberField&& step(double step) &&;
  NumberField&& precision(std::size_t digits) &&;
  NumberField&& on_change(ValueCallback callback) &&;

  std::optional<double> value(const ui::App& app) const;
  void set_value(double value, ui::Window& window, ui::Context<NumberField>& cx);
  // Written into the input at the next render, silently.
  void set_pending_text(ui::SharedString text, ui::Context<NumberField>& cx);

  const ui::Entity<ui::widgets::TextInputState>& input() const { return input_; }
  const numeric_mask::NumericMask& mask() const { return *mask_; }
  const ui::FocusHandle& focus_handle() const { return focus_handle_; }

  ui::Div render(ui::Window& window, ui::Context<NumberField>& cx);

 private:
  NumberField(ui::ElementId id, ui::AnyWindowHandle window,
              ui::Entity<ui::widgets::TextInputState> input,
              std::shared_ptr<numeric_mask::NumericMask> mask);
  void on_input_event(const ui::widgets::InputEvent& event, ui::Context<NumberField>& cx);
  void on_input_changed(ui::Context<NumberField>& cx);
  void clamp_and_commit(ui::Context<NumberField>& cx);
  void on_paste(ui::Context<NumberField>& cx);
  void paste_text(std::string_view clipboard, ui::Context<NumberField>& cx);

  std::optional<double> min_, max_;
  std::optional<float> label_weight_;
  ui::FocusHandle focus_handle_;
  ui::ElementId id_;
  ui::SharedString last_text_;
  std::optional<ui::SharedString> label_, hint_, placeholder_, error_, pending_text_;
  ui::Entity<ui::widgets::TextInputState> input_;
  std::shared_ptr<numeric_mask::NumericMask> mask_; // shared with the input's validator
  double step_ = 1;
  std::size_t precision_ = 0;
  ValueCallback on_change_;
  ui::Subscription subscription_;
  bool disabled_ = false;
  bool tall_ = false;
  bool needs_sync_ = true;
  bool invalid_ = false;
  ui::AnyWindowHandle window_;
};

} // namespace kelvane::field::number
