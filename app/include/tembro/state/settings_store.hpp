// The settings entity and the one road every change of the settings takes.
//
// The settings record lives in one UI entity for the whole run. SettingsStore, an
// application global, holds that entity and, when one could be started, the settings
// saver. A settings update is one edit of the record, the record's clamps
// (Settings::sanitize), a notification of the entity's observers (queued: they run after
// the caller's whole update), and a save of the whole record through the debounced
// saver. The quiet form skips the notification; the window placements use it.
//
// The edits below are the members of that family that the player runs (volume, mute
// and the equalizer); every other edit is a closure of its own caller. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <tembro_core/settings/json_saver.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/app.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>

namespace tembro::state {

using SettingsEdit = ui::Fn<void(tembro_core::settings::Settings&)>;

class SettingsStore {
 public:
  // Makes the settings entity from the loaded record and installs the global. Without a
  // saver every change stays in memory only.
  static void install(ui::App& app, tembro_core::settings::Settings settings,
                      std::optional<tembro_core::settings::JsonSaver> saver);

  // Aborts when the global was never installed (start-up installs it before any window).
  static const SettingsStore& global(const ui::App& app);

  // The edit, sanitize, notify, save.
  static void update(ui::App& app, SettingsEdit edit);
  // The same without the notification.
  static void update_quietly(ui::App& app, SettingsEdit edit);

  const ui::Entity<tembro_core::settings::Settings>& settings() const { return settings_; }
  // Valid until the next update of the settings entity.
  const tembro_core::settings::Settings& read(const ui::App& app) const {
    return settings_.read(app);
  }
  // Null when no saver could be started.
  tembro_core::settings::JsonSaver* saver() const { return saver_.get(); }
  // At quit: the saver writes what is pending now, and this waits for it. Edits after it
  // stay in memory.
  static void write_pending(ui::App& app);

 private:
  SettingsStore(ui::Entity<tembro_core::settings::Settings> settings,
                std::unique_ptr<tembro_core::settings::JsonSaver> saver)
      : settings_(std::move(settings)), saver_(std::move(saver)) {}

  enum class Notify { Yes, No };
  static void run(ui::App& app, SettingsEdit& edit, Notify notify);

  ui::Entity<tembro_core::settings::Settings> settings_;
  // Owned here so that dropping the global, at the end of the run, writes what is
  // pending.
  std::unique_ptr<tembro_core::settings::JsonSaver> saver_;
};

// ---- The audio edits

// volume := v; a volume other than 0 also clears the mute flag and the remembered volume.
SettingsEdit store_volume(std::uint8_t volume);
// The three values the mute toggle computed, stored as they are.
SettingsEdit store_volume_and_mute(std::uint8_t volume, bool muted,
                                   std::optional<std::uint8_t> volume_before_mute);
// The whole equalizer record, copied unchanged.
SettingsEdit store_eq(tembro_core::settings::EqSettings eq);
// Band below 10: its gain (0 when not finite, else clamped to -10..10 dB), the preset
// becomes custom and the custom gains a copy of all ten gains. Band 10 or more: nothing.
SettingsEdit store_band_gain(std::size_t band, float gain);
// The boost (0 when not finite, else clamped to 0..10); the presets flat and pop to treble
// turn into custom with the gains copied into the custom gains, the other presets stay.
SettingsEdit store_bass_boost(float boost);
// The preset and its ten gains; the custom preset takes a copy of the custom gains.
SettingsEdit store_eq_preset(tembro_core::settings::EqPreset preset);

// The ten gains in dB of a built-in preset, 31 Hz first; all 0 for custom, whose gains
// are the user's own.
std::array<float, tembro_core::settings::kEqBands>
preset_gains(tembro_core::settings::EqPreset preset);

} // namespace tembro::state
