/*
 * Holds the settings record in a UI entity and passes each change through run, which applies an
 * edit, sanitizes the record, optionally notifies observers and then saves it. The store_
 * functions only build such edits; nothing changes until update or update_quietly runs them. The
 * store has to be installed before either is called, since both read the global.
 */
#include <tembro/state/settings_store.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tembro::state {
namespace {

namespace settings = tembro_core::settings;
using settings::EqPreset;
using settings::Settings;

// Non-finite input gives 0 instead of a limit: with -10 to 10, 12.5 becomes 10, but infinity and
// NaN become 0.
float clamped_or_zero(float value, float low, float high) {
  if (!std::isfinite(value)) return 0.0f;
  return std::clamp(value, low, high);
}

} // namespace

void SettingsStore::install(ui::App& app, Settings settings,
                            std::optional<settings::JsonSaver> saver) {
  ui::Entity<Settings> entity =
      app.new_entity<Settings>([&](ui::Context<Settings>&) { return std::move(settings); });
  std::unique_ptr<settings::JsonSaver> owned;
  // Without a saver the pointer stays null and run skips saving, so edits live in memory only.
  if (saver) owned = std::make_unique<settings::JsonSaver>(std::move(*saver));
  app.set_global(SettingsStore(std::move(entity), std::move(owned)));
}

const SettingsStore& SettingsStore::global(const ui::App& app) {
  return app.global<SettingsStore>();
}

void SettingsStore::write_pending(ui::App& app) {
  if (!app.has_global<SettingsStore>()) return;
  // Dropping the saver closes its channel; the thread writes the pending text at once and
  // the drop waits for it.
  app.update_global<SettingsStore>([](SettingsStore& store, ui::App&) { store.saver_.reset(); });
}

void SettingsStore::update(ui::App& app, SettingsEdit edit) {
  run(app, edit, Notify::Yes);
}

void SettingsStore::update_quietly(ui::App& app, SettingsEdit edit) {
  run(app, edit, Notify::No);
}

void SettingsStore::run(ui::App& app, SettingsEdit& edit, Notify notify) {
  ui::Entity<Settings> entity = global(app).settings_;
  entity.update(app, [&](Settings& record, ui::Context<Settings>& cx) {
    edit(record);
    record.sanitize();
    if (notify == Notify::Yes) cx.notify();
  });
  const SettingsStore& store = global(app);
  if (settings::JsonSaver* saver = store.saver()) entity.read(app).save(saver);
}

SettingsEdit store_volume(std::uint8_t volume) {
  return [volume](Settings& s) {
    s.volume = volume;
    // Zero leaves the mute state alone; 30 while muted unmutes and forgets the remembered volume.
    if (volume != 0) {
      s.is_muted = false;
      s.volume_before_mute.reset();
    }
  };
}

SettingsEdit store_volume_and_mute(std::uint8_t volume, bool muted,
                                   std::optional<std::uint8_t> volume_before_mute) {
  return [volume, muted, volume_before_mute](Settings& s) {
    s.volume = volume;
    s.is_muted = muted;
    s.volume_before_mute = volume_before_mute;
  };
}

SettingsEdit store_eq(settings::EqSettings eq) {
  return [eq](Settings& s) { s.eq = eq; };
}

SettingsEdit store_band_gain(std::size_t band, float gain) {
  return [band, gain](Settings& s) {
    if (band >= settings::kEqBands) return;
    s.eq.gains[band] = clamped_or_zero(gain, -10.0f, 10.0f);
    s.eq.preset = EqPreset::Custom;
    // Editing one band turns the whole current curve into the custom one: band 0 set to 12 under
    // Rock stores 10, 3, -1.5 and so on.
    s.eq.custom_gains = s.eq.gains;
  };
}

SettingsEdit store_bass_boost(float boost) {
  return [boost](Settings& s) {
    s.eq.bass_boost = clamped_or_zero(boost, 0.0f, 10.0f);
    // The gains stay as they were; copying them keeps a later choice of Custom on the same curve.
    if (settings::boost_makes_custom(s.eq.preset)) {
      s.eq.preset = EqPreset::Custom;
      s.eq.custom_gains = s.eq.gains;
    }
  };
}

SettingsEdit store_eq_preset(EqPreset preset) {
  return [preset](Settings& s) {
    s.eq.preset = preset;
    // Choosing another preset does not touch custom_gains, so going from Custom to Rock and back
    // restores the curve.
    s.eq.gains = preset == EqPreset::Custom ? s.eq.custom_gains : preset_gains(preset);
  };
}

std::array<float, settings::kEqBands> preset_gains(EqPreset preset) {
  switch (preset) {
  // Custom has no table here; store_eq_preset takes its gains from the record instead.
  case EqPreset::Custom:
  case EqPreset::Flat:
    return {};
  case EqPreset::BassStrong:
    return {6, 5, 3, 1, 0, 0, 0, 0, 0, 0};
  case EqPreset::BassModerate:
    return {4, 3, 2, 1, 0, 0, 0, 0, 0, 0};
  case EqPreset::Pop:
    return {-1.5f, -1, 0, 2, 4, 4, 2, 0, -1, -1.5f};
  case EqPreset::Rock:
    return {4, 3, -1.5f, -2.5f, -1, 1, 3.5f, 4.5f, 5, 5};
  case EqPreset::Electronic:
    return {5, 4, 1, 0, -1, 2, 3, 4, 5, 5};
  case EqPreset::Vocal:
    return {-3, -2, -1, 1, 3, 4, 3, 2, 1, 0};
  case EqPreset::Treble:
    return {0, 0, 0, 0, 0, 1, 3, 5, 7, 9};
  }
  return {};
}

} // namespace tembro::state
