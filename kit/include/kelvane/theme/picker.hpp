// kelvane/theme/picker.hpp: choosing one of the theme presets.
//
// One tile per preset: a miniature window drawn in that preset's colours (a side strip,
// text lines and two buttons) with the preset's label underneath; the chosen tile has a
// coloured border and a round check badge. It behaves as a radio group: arrow keys move
// the selection with wrap-around and Tab enters and leaves it as one stop. The picker
// owns no selection: the owner passes it on every render and re-renders after the
// change callback changed it. A value built per frame.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <kelvane/radio/roving_group.hpp>
#include <kelvane/theme/config.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/window.hpp>

namespace kelvane::theme::picker {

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
  // Called with the index of a newly chosen option, never for the selected one.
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
