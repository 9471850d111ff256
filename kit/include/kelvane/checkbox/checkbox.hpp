// kelvane/checkbox/checkbox.hpp: the kit's three-state checkbox and its mark.
//
// An 18 px rounded square: outlined when unchecked, filled with the tone colour and
// showing a tick (checked) or a dash (indeterminate). The tick wipes in from the left and
// the dash grows from its centre over 200 ms; either goes at once. Its keyed state, under
// the checkbox's id: the focus handle ("focus"), the ripple trigger ("ripple") and the two
// mark transitions ("tick", "dash").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <kelvane/icon.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/fn.hpp>
#include <ui/shared_string.hpp>
#include <ui/window.hpp>

namespace kelvane::checkbox {

enum class CheckState : std::uint8_t { Unchecked = 0, Checked = 1, Indeterminate = 2 };

// What an activation asks for: checked from unchecked or indeterminate, unchecked from
// checked.
CheckState next_state(CheckState state);

// The mark's side: 12.04 px.
inline constexpr float kMarkSize = 12.04f;

// `icon` uncovered through a window progress × 12.04 px wide, from the left edge or
// from the centre; the icon itself stays still.
ui::Div render_mark(icon::IconName icon, float progress, bool from_centre, ui::Hsla color);

using ChangeCallback = std::shared_ptr<ui::Fn<void(CheckState, ui::Window&, ui::App&)>>;

class Checkbox {
 public:
  explicit Checkbox(ui::ElementId id) : id_(std::move(id)) {}

  // Called with the state asked for (next_state of the shown one) on each activation.
  Checkbox&& on_change(ChangeCallback callback) && {
    on_change_ = std::move(callback);
    return std::move(*this);
  }
  template <class F> Checkbox&& on_change(F f) && {
    on_change_ = std::make_shared<ui::Fn<void(CheckState, ui::Window&, ui::App&)>>(std::move(f));
    return std::move(*this);
  }
  Checkbox&& label(ui::SharedString text) && {
    label_ = std::move(text);
    return std::move(*this);
  }
  Checkbox&& accessible_label(ui::SharedString text) && {
    accessible_label_ = std::move(text);
    return std::move(*this);
  }
  // 0 primary, 1 error, 2 warning, 3 success.
  Checkbox&& tone(std::uint8_t tone) && {
    tone_ = tone;
    return std::move(*this);
  }
  Checkbox&& state(CheckState state) && {
    state_ = state;
    return std::move(*this);
  }
  Checkbox&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::ElementId id_;
  ChangeCallback on_change_;
  std::optional<ui::SharedString> label_;
  std::optional<ui::SharedString> accessible_label_;
  std::uint8_t tone_ = 0;
  CheckState state_ = CheckState::Unchecked;
  bool disabled_ = false;
};

} // namespace kelvane::checkbox
