// The general tab of the settings dialog: background mode, colour theme, layout, font,
// the seek and volume steps, and the default-player panel at the bottom.
//
// Every choice is written into the settings at once and saved; the application's
// settings observer re-applies the theme and the layout while the dialog is still open.
// The choice controls show the settings as they are at each render; the two step fields
// show what the opening put into them, then what the user types. Main thread only.
#pragma once

#include <cstddef>
#include <optional>

#include <kelvane/field/number.hpp>
#include <kelvane/theme/config.hpp>
#include <tembro/views/settings/default_player.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/window.hpp>

namespace tembro::views::settings::general {

// The choice handlers: each does nothing when the settings hold the value already.
void set_theme_mode(std::size_t index, ui::App& app);   // 0 light, 1 dark, 2 system
void set_layout_style(std::size_t index, ui::App& app); // 0 cards, 1 grid
void set_font(std::size_t index, ui::App& app);         // 0 Mona Sans, 1 Be Vietnam Pro
// The preset at `index` of the list the picker showed.
void set_theme_preset(const std::vector<kelvane::theme::ThemePreset>& shown, std::size_t index,
                      ui::App& app);

// The kit's presets, their labels in the current language where the name is known.
std::vector<kelvane::theme::ThemePreset> labelled_presets();

// The step fields' callbacks: a value that does not parse, or lies outside 1..3600
// (1..100 for the volume), is ignored.
void on_seek_step_changed(std::optional<double> value, ui::App& app);
void on_volume_step_changed(std::optional<double> value, ui::App& app);

class GeneralPanel {
 public:
  using Cx = ui::Context<GeneralPanel>;
  using NumberField = kelvane::field::number::NumberField;
  using DefaultPlayerPanel = default_player::DefaultPlayerPanel;

  static ui::Entity<GeneralPanel> create(default_player::DefaultPlayerOps ops, ui::Window& window,
                                         ui::App& app);

  // At each opening: the steps from the settings, and a new default-player check.
  void reload(ui::Window& window, Cx& cx);

  ui::Div render(ui::Window& window, Cx& cx);

  const ui::Entity<NumberField>& seek_step_field() const { return seek_step_field_; }
  const ui::Entity<NumberField>& volume_step_field() const { return volume_step_field_; }
  const ui::Entity<DefaultPlayerPanel>& default_player() const { return default_player_; }

 private:
  GeneralPanel(ui::Entity<NumberField> seek, ui::Entity<NumberField> volume,
               ui::Entity<DefaultPlayerPanel> default_player)
      : seek_step_field_(std::move(seek)), volume_step_field_(std::move(volume)),
        default_player_(std::move(default_player)) {}

  ui::Entity<NumberField> seek_step_field_;
  ui::Entity<NumberField> volume_step_field_;
  ui::Entity<DefaultPlayerPanel> default_player_;
};

} // namespace tembro::views::settings::general
