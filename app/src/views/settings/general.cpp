/*
 * Builds the general settings panel and turns each pick in it into a stored setting. A control
 * reports an index or a number, the matching function checks it against its bounds, and
 * store_choice writes it to the global SettingsStore. Rendering reads that store afresh for the
 * theme, layout and font controls, while the two number fields are entities that outlive a render,
 * so reload has to push the stored steps into them. The default player panel is a child that is
 * created, refreshed and drawn along with this one.
 */
#include <tembro/views/settings/general.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include <kelvane/field/shell.hpp>
#include <kelvane/segmented/segmented.hpp>
#include <kelvane/select/select.hpp>
#include <kelvane/theme/picker.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/settings/settings.hpp>

#include "views/settings/text.hpp"

namespace tembro::views::settings::general {
namespace {

namespace core_settings = tembro_core::settings;
using core_settings::Settings;
using tembro::state::SettingsStore;

// Steps 2 to 4 of every choice: nothing happens when the value is stored already.
template <class T> void store_choice(T Settings::*field, T value, ui::App& app) {
  // Reading before writing means that picking the current value again never starts an update of
  // the store.
  if (SettingsStore::global(app).read(app).*field == value) return;
  SettingsStore::update(app, [field, value](Settings& s) { s.*field = value; });
}

// A step value as the field reported it: clamped to the type's range and truncated, then
// kept only inside 1..max.
template <class T>
std::optional<T> step_value(std::optional<double> value, double type_max, T max) {
  // NaN has to go first: the comparisons inside clamp do not catch it, and converting it to an
  // integer is undefined.
  if (!value || std::isnan(*value)) return std::nullopt;
  // Clamping comes before the cast because converting a double outside T's range is undefined. For
  // a volume step, 7.9 becomes 7, and 300 becomes 255, which the next check refuses because it is
  // over 100.
  const auto v = static_cast<T>(std::trunc(std::clamp(*value, 0.0, type_max)));
  // Zero is refused rather than raised to 1, so 0.4 and negative input both give no value.
  if (v < 1 || v > max) return std::nullopt;
  return v;
}

// Pairs a preset's name with its translation key. The name must match exactly: rose-red is
// hyphenated as a name but has an underscore in its key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPresetLabels{{
    {"default", "settings.theme_preset.default"},
    {"deeppink", "settings.theme_preset.deeppink"},
    {"rose-red", "settings.theme_preset.rose_red"},
    {"rebecca-purple", "settings.theme_preset.rebecca_purple"},
}};

ui::Div labelled(std::string_view key, ui::AnyElement control) {
  ui::Div row = ui::div();
  row.flex_col()
      .child(kelvane::field::shell::FieldLabel(std::nullopt, std::nullopt, tr(key), false))
      .child(std::move(control));
  return row;
}

// Makes a whole-number field that runs from 1 to max. The callback holds only a plain function
// pointer, so it keeps no reference to the panel, and the value it passes on is checked again by
// step_value.
ui::Entity<kelvane::field::number::NumberField>
step_field(std::string_view id, std::string_view label, std::string_view hint, double max,
           void (*changed)(std::optional<double>, ui::App&), ui::Window& window, ui::App& app) {
  using kelvane::field::number::NumberField;
  return app.new_entity<NumberField>([&](ui::Context<NumberField>& cx) {
    return NumberField::create(ui::ElementId(id), window, cx)
        .label(tr(label))
        .hint(tr(hint))
        .range(1, max)
        .step(1)
        .precision(0)
        .on_change(kelvane::field::number::value_callback(
            [changed](std::optional<double> v, ui::Window&, ui::App& a) { changed(v, a); }));
  });
}

} // namespace

void set_theme_mode(std::size_t index, ui::App& app) {
  // A position in this table is the position of a segment in render, so the two lists must be
  // reordered together.
  static constexpr std::array kModes{core_settings::ThemeChoice::Light,
                                     core_settings::ThemeChoice::Dark,
                                     core_settings::ThemeChoice::System};
  if (index >= kModes.size()) return;
  store_choice(&Settings::theme, kModes[index], app);
}

void set_layout_style(std::size_t index, ui::App& app) {
  // Only 0 and 1 pass, one for each layout offered in render, so the cast cannot produce a value
  // without a label. A third layout needs this bound raised as well.
  if (index > 1) return;
  store_choice(&Settings::layout_style, static_cast<core_settings::LayoutStyle>(index), app);
}

void set_font(std::size_t index, ui::App& app) {
  // The bound matches the two fonts in render's select and has to grow with that list.
  if (index > 1) return;
  store_choice(&Settings::font, static_cast<core_settings::Font>(index), app);
}

// Looks the index up in the list that was on screen, and stores the preset's name rather than its
// position, so a reordered list does not change which preset the setting means.
void set_theme_preset(const std::vector<kelvane::theme::ThemePreset>& shown, std::size_t index,
                      ui::App& app) {
  if (index >= shown.size()) return;
  store_choice(&Settings::theme_preset, shown[index].name.str(), app);
}

// A preset whose name is not in kPresetLabels keeps the label it came with.
std::vector<kelvane::theme::ThemePreset> labelled_presets() {
  std::vector<kelvane::theme::ThemePreset> presets = kelvane::theme::presets();
  for (kelvane::theme::ThemePreset& preset : presets) {
    for (const auto& [name, key] : kPresetLabels) {
      if (preset.name.view() == name) preset.label = tr(key);
    }
  }
  return presets;
}

void on_seek_step_changed(std::optional<double> value, ui::App& app) {
  // An empty or out-of-range entry gives no value and leaves the stored step as it was: 3600 is
  // kept, 3601 is ignored. The limit must agree with the maximum that create gives the field.
  const std::optional<std::uint32_t> v = step_value<std::uint32_t>(value, 4294967295.0, 3600);
  if (v) store_choice(&Settings::seek_step, *v, app);
}

void on_volume_step_changed(std::optional<double> value, ui::App& app) {
  const std::optional<std::uint8_t> v = step_value<std::uint8_t>(value, 255.0, 100);
  if (v) store_choice(&Settings::volume_step, *v, app);
}

// The fields get no value here; the stored steps appear in them once reload has run.
ui::Entity<GeneralPanel> GeneralPanel::create(default_player::DefaultPlayerOps ops,
                                              ui::Window& window, ui::App& app) {
  auto seek =
      step_field("settings-seek-step", "settings.general.seek_step",
                 "settings.general.seek_step_hint", 3600, on_seek_step_changed, window, app);
  auto volume =
      step_field("settings-volume-step", "settings.general.volume_step",
                 "settings.general.volume_step_hint", 100, on_volume_step_changed, window, app);
  auto player = DefaultPlayerPanel::create(std::move(ops), window, app);
  return app.new_entity<GeneralPanel>(
      [&](Cx&) { return GeneralPanel(std::move(seek), std::move(volume), std::move(player)); });
}

void GeneralPanel::reload(ui::Window& window, Cx& cx) {
  ui::App& app = cx.app();
  const Settings& s = SettingsStore::global(app).read(app);
  // The steps are copied out as numbers first, so the updates below, which are handed the app, do
  // not depend on a reference into the store.
  const double seek = s.seek_step;
  const double volume = s.volume_step;
  seek_step_field_.update(
      app, [&](NumberField& f, ui::Context<NumberField>& fcx) { f.set_value(seek, window, fcx); });
  volume_step_field_.update(app, [&](NumberField& f, ui::Context<NumberField>& fcx) {
    f.set_value(volume, window, fcx);
  });
  default_player_.update(
      app, [](DefaultPlayerPanel& p, ui::Context<DefaultPlayerPanel>& pcx) { p.refresh(pcx); });
}

ui::Div GeneralPanel::render(ui::Window& window, Cx& cx) {
  ui::App& app = cx.app();
  const Settings& s = SettingsStore::global(app).read(app);
  const auto& colors = kelvane::theme::Theme::global(app).colors;

  // Shared with the picker's callback, which runs after render has returned. Both use this one
  // list, so a clicked index means the preset that was drawn at that place.
  auto presets = std::make_shared<std::vector<kelvane::theme::ThemePreset>>(labelled_presets());
  // Stays 0 when the stored name matches no preset, so the first one is then drawn as selected
  // without being stored.
  std::size_t preset = 0;
  for (std::size_t i = 0; i < presets->size(); ++i) {
    if ((*presets)[i].name.view() == s.theme_preset) {
      preset = i;
      break;
    }
  }

  auto heading = [&](std::string_view key) {
    return ui::text(tr(key)).font_weight(ui::kSemibold).text_color(colors.on_surface);
  };

  ui::Div root = ui::div();
  root.w_full().flex_col().gap(ui::rems(1)).text_color(colors.on_surface);
  root.child(heading("settings.general.appearance"));
  // The selected segment is the stored enumerator's numeric value, so the labels must follow the
  // enum's order as well as the order of kModes. The layout and font controls below depend on
  // their enums in the same way.
  root.child(
      labelled("settings.general.mode",
               kelvane::button::segmented::SegmentedButtons("settings-theme-mode")
                   .items({tr("settings.general.mode_light"), tr("settings.general.mode_dark"),
                           tr("settings.general.mode_system")})
                   .selected(static_cast<std::size_t>(s.theme))
                   .on_change([](std::size_t i, ui::Window&, ui::App& a) { set_theme_mode(i, a); })
                   .into_any_element()));
  root.child(
      labelled("settings.general.theme_preset",
               kelvane::theme::picker::ThemePicker("settings-theme-preset")
                   .options(*presets)
                   .selected(preset)
                   .on_change(std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(
                       [presets](std::size_t i, ui::Window&, ui::App& a) {
                         set_theme_preset(*presets, i, a);
                       }))
                   .into_any_element()));
  root.child(labelled(
      "settings.general.layout",
      kelvane::button::segmented::SegmentedButtons("settings-layout-style")
          .items({tr("settings.general.layout_cards"), tr("settings.general.layout_grid")})
          .selected(static_cast<std::size_t>(s.layout_style))
          .on_change([](std::size_t i, ui::Window&, ui::App& a) { set_layout_style(i, a); })
          .into_any_element()));
  root.child(std::move(
      ui::div()
          .w(ui::px(240))
          .child(kelvane::select::Select("settings-font")
                     .label(tr("settings.general.font"))
                     .options({{"Mona Sans"}, {"Be Vietnam Pro"}})
                     .selected(static_cast<std::size_t>(s.font))
                     .on_change([](std::size_t i, ui::Window&, ui::App& a) { set_font(i, a); }))));
  root.child(heading("settings.general.steps"));
  root.child(std::move(ui::div()
                           .flex_row()
                           .gap(ui::rems(1))
                           .child(std::move(ui::div().w(ui::px(240)).child(seek_step_field_)))
                           .child(std::move(ui::div().w(ui::px(240)).child(volume_step_field_)))));
  root.child(default_player_);
  (void)window;
  return root;
}

} // namespace tembro::views::settings::general
