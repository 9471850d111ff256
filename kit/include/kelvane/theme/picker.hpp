// kelvane/theme/picker.hpp: choosing one of the theme presets.
//
// One tile per preset: a miniature window drawn in that preset's colours (a side strip,
// text lines and two buttons) with a two-coloured swatch and the preset's label
// underneath; the chosen tile has a coloured border and a round check badge. It behaves
// as a radio group: arrow keys move the focus with a ring and ask for the option they
// land on, wrapping around, and Tab enters and leaves it as one stop. A click asks for
// the option clicked, the selected one too. Pointer and keyboard presses show a ripple.
// The picker owns no selection: the owner passes it on every render and re-renders
// after the change callback changed it. A value built per frame.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <kelvane/keyed_state.hpp>
#include <kelvane/radio/roving_group.hpp>
#include <kelvane/theme/config.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/window.hpp>

namespace kelvane::theme::picker {

// The arrow-key navigation of one frame, shared by the picker's four key handlers.
struct OptionNav {
  radio::RovingGroup group;
  void step(radio::RovingStep step, ui::Window& window, ui::App& app) const {
    group.navigate(step, window, app);
  }
};

// The per-option lists fitted to `count`: missing entries appended, surplus released
// from the end, so each position keeps its handle and trigger.
void sync_focus_handles(std::vector<ui::FocusHandle>& handles, std::size_t count);
void sync_ripple_triggers(std::vector<effect::ripple::RippleTrigger>& triggers, std::size_t count);

// The circle inscribed in `bounds`, its top-left half (of the diagonal from the
// top-right to the bottom-left corner) in `first` and the other half in `second`.
void paint_swatch(const ui::Bounds& bounds, ui::Hsla first, ui::Hsla second, ui::Window& window);

class ThemePicker {
 public:
  explicit ThemePicker(ui::ElementId id) : id_(std::move(id)) {}

  ThemePicker&& options(std::vector<ThemePreset> presets) && {
    options_ = std::move(presets);
    return std::move(*this);
  }
  // An index outside the options counts as no selection.
  ThemePicker&& selected(std::optional<std::size_t> index) && {
    selected_ = index;
    return std::move(*this);
  }
  // Called with the index of a chosen option: for a click on any option, for a key step
  // only when it lands on another than the selected one.
  ThemePicker&& on_change(radio::ChangeCallback callback) && {
    on_change_ = std::move(callback);
    return std::move(*this);
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::ElementId id_;
  std::vector<ThemePreset> options_;
  std::optional<std::size_t> selected_;
  radio::ChangeCallback on_change_;
};

} // namespace kelvane::theme::picker
