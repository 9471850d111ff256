// kelvane/radio/radio.hpp: the kit's radio button and the radios of a radio group.
//
// A 20 px ring with a centre dot that grows in with a slight overshoot when selected and
// shrinks out when not (200 ms); a round hover and focus layer with a press ripple behind
// it; an optional label. Keyed state under the radio's id: the focus handle ("focus",
// unless the caller gives one), the ripple trigger ("ripple") and the dot ("dot").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <kelvane/effect/ripple.hpp>
#include <kelvane/radio/roving_group.hpp>
#include <kelvane/theme/colors.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/fn.hpp>
#include <ui/input.hpp>
#include <ui/shared_string.hpp>
#include <ui/window.hpp>

namespace kelvane::radio {

// The colour of a selection tone (0 primary, 1 error, 2 warning, 3 success; others
// count as primary) and the colour drawn on it.
struct ToneColors {
  ui::Hsla color, on_color;
};
ToneColors tone_colors(const theme::ThemeColors& colors, std::uint8_t tone);

// Space or Enter without modifiers (not repeated) fires the trigger and redraws, so
// keyboard activation shows a centred wave.
ui::Fn<void(const ui::KeyDownEvent&, ui::Window&, ui::App&)>
press_key_listener(effect::ripple::RippleTrigger trigger);

using ClickCallback = std::shared_ptr<ui::Fn<void(ui::Window&, ui::App&)>>;

class Radio {
 public:
  explicit Radio(ui::ElementId id) : id_(std::move(id)) {}

  Radio&& label(ui::SharedString text) && { return set(label_, std::move(text)); }
  Radio&& selected(bool on) && { return set(selected_, on); }
  Radio&& disabled(bool on) && { return set(disabled_, on); }
  Radio&& tab_stop(bool on) && { return set(tab_stop_, on); }
  Radio&& tone(std::uint8_t tone) && { return set(tone_, tone); }
  // 1-based position and the set's size.
  Radio&& set_position(std::size_t position, std::size_t size) && {
    return set(set_position_, std::pair{position, size});
  }
  Radio&& focus_handle(const ui::FocusHandle& handle) && { return set(focus_, handle); }
  Radio&& on_click(ClickCallback callback) && { return set(on_click_, std::move(callback)); }
  template <class F> Radio&& on_click(F f) && {
    return set(on_click_, std::make_shared<ui::Fn<void(ui::Window&, ui::App&)>>(std::move(f)));
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  template <class T, class V> Radio&& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return std::move(*this);
  }

  ui::ElementId id_;
  std::optional<ui::SharedString> label_;
  bool selected_ = false;
  bool disabled_ = false;
  bool tab_stop_ = false;
  std::uint8_t tone_ = 0;
  std::optional<std::pair<std::size_t, std::size_t>> set_position_;
  std::optional<ui::FocusHandle> focus_;
  ClickCallback on_click_;
};

struct RadioGroupItem {
  ui::SharedString label;
  bool disabled = false;
};

// Radios with roving focus ("KelvaneRadioGroup"): only the active option (the selected
// one when it is enabled, else the first enabled) is a Tab stop, and the arrow keys,
// Home and End move the focus and ask for the option they land on, skipping disabled
// ones and wrapping around. The focus handles are kept under the group's child "focus",
// one per position. The owner keeps the selection.
class RadioGroup {
 public:
  explicit RadioGroup(ui::ElementId id) : id_(std::move(id)) {}

  RadioGroup&& items(std::vector<RadioGroupItem> items) && {
    items_ = std::move(items);
    return std::move(*this);
  }
  RadioGroup&& selected(std::optional<std::size_t> index) && {
    selected_ = index;
    return std::move(*this);
  }
  // A wrapping row instead of a column.
  RadioGroup&& horizontal(bool on) && {
    horizontal_ = on;
    return std::move(*this);
  }
  // Disables every option.
  RadioGroup&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }
  RadioGroup&& tone(std::uint8_t tone) && {
    tone_ = tone;
    return std::move(*this);
  }
  RadioGroup&& on_change(ChangeCallback callback) && {
    on_change_ = std::move(callback);
    return std::move(*this);
  }
  template <class F> RadioGroup&& on_change(F f) && {
    on_change_ = std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(std::move(f));
    return std::move(*this);
  }

  // The radio of option i, as the group lays it out.
  Radio item(std::size_t i, const std::vector<ui::FocusHandle>& handles,
             const std::vector<bool>& disabled, std::optional<std::size_t> checked,
             std::optional<std::size_t> tab_stop) const;

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::ElementId id_;
  std::vector<RadioGroupItem> items_;
  std::optional<std::size_t> selected_;
  bool horizontal_ = false;
  bool disabled_ = false;
  std::uint8_t tone_ = 0;
  ChangeCallback on_change_;
};

} // namespace kelvane::radio
